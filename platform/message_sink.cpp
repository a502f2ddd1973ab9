/*
 * Holds the process's message sink and its string table. GetMessageSink returns the installed sink
 * or a stderr fallback. MessageBoxById looks the id's text up in the table and hands it, with the
 * box type, to that sink. The sink pointer is atomic, and one mutex guards the table.
 */
#include "platform/message_sink.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

namespace platform {
namespace {

class StderrSink : public MessageSink {
 public:
  int Show(int stringId, const std::string& text, UINT type) override {
    std::fprintf(stderr, "[message %d] %s\n", stringId, text.c_str());
    // The low four bits of the type select the buttons. The fallback gives the negative answer:
    // IDNO for yes/no, IDCANCEL for OK/cancel, and IDOK otherwise.
    if ((type & 0xF) == MB_YESNO) return IDNO;
    if ((type & 0xF) == MB_OKCANCEL) return IDCANCEL;
    return IDOK;
  }
};

StderrSink g_defaultSink;
std::atomic<MessageSink*> g_sink{nullptr};
std::mutex g_stringsLock;
std::map<int, std::string>& Strings() {
  static std::map<int, std::string> table;
  return table;
}

}  // namespace

MessageSink& GetMessageSink() {
  MessageSink* s = g_sink.load();
  return s != nullptr ? *s : g_defaultSink;
}

void SetMessageSink(MessageSink* sink) { g_sink.store(sink); }

void RegisterString(int id, const char* text) {
  std::lock_guard<std::mutex> lock(g_stringsLock);
  // A null text is stored as an empty string, and registering an id again replaces its text.
  Strings()[id] = text != nullptr ? text : "";
}

std::string LoadString(int id) {
  std::lock_guard<std::mutex> lock(g_stringsLock);
  auto it = Strings().find(id);
  return it == Strings().end() ? std::string() : it->second;
}

void ForgetStrings() {
  std::lock_guard<std::mutex> lock(g_stringsLock);
  Strings().clear();
}

int MessageBoxById(int id, UINT type, const std::string& caption) {
  MessageSink& sink = GetMessageSink();
  // An empty caption goes to Show; any other goes to ShowWithCaption. An unknown id shows an empty
  // text.
  return caption.empty() ? sink.Show(id, LoadString(id), type) : sink.ShowWithCaption(id, LoadString(id), type, caption);
}

}  // namespace platform
