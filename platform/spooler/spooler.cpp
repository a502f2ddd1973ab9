#include "platform/spooler/spooler.h"

#include <atomic>

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/message_sink.h"
#include "platform/netbios/netbios.h"
#include "platform/ownership.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/spooler/dialog_service.h"
#include "platform/system_info.h"

namespace platform::spooler {

// Each monitor is a subkey named after it, whose REG_SZ "Driver" value names its library;
// RegisterMonitor writes it, LoadMonitor reads it, and Initialize hands the subkey path to the
// monitor as its registry root.
const char* const kMonitorsKey = "System\\CurrentControlSet\\Control\\Print\\Monitors";
// Each printer is a subkey named after it, holding REG_SZ "Port" and optionally the REG_DWORD
// values "txTimeout", "dnsTimeout" and "Attributes" that GetPrinterA reads.
const char* const kPrintersKey = "System\\CurrentControlSet\\Control\\Print\\Printers";

namespace {

// The services a monitor library takes from its host. Naming them here keeps them in every
// program that links the spooler, so the loader finds them when the monitor is opened.
[[gnu::used]] const void* const kMonitorServices[] = {
    reinterpret_cast<const void*>(&RegOpenKeyEx),
    reinterpret_cast<const void*>(&RegCreateKeyEx),
    reinterpret_cast<const void*>(&RegCloseKey),
    reinterpret_cast<const void*>(&RegDeleteKey),
    reinterpret_cast<const void*>(&RegQueryValueEx),
    reinterpret_cast<const void*>(&RegQueryMultipleValues),
    reinterpret_cast<const void*>(&RegSetValueEx),
    reinterpret_cast<const void*>(&RegEnumKeyEx),
    reinterpret_cast<const void*>(&Netbios),
    reinterpret_cast<const void*>(&NbKeepName),
    reinterpret_cast<const void*>(&NbAddKeptName),
    reinterpret_cast<const void*>(&NbLanaInUse),
    reinterpret_cast<const void*>(&NbWaitAny),
    reinterpret_cast<const void*>(&platform::GetClock),
    reinterpret_cast<const void*>(&platform::GetMessageSink),
    reinterpret_cast<const void*>(&platform::RegisterString),
    reinterpret_cast<const void*>(&platform::ComputerName),
    reinterpret_cast<const void*>(&SetLastError),
    reinterpret_cast<const void*>(&GetLastError),
    reinterpret_cast<const void*>(&OpenPrinterA),
    reinterpret_cast<const void*>(&GetPrinterA),
    reinterpret_cast<const void*>(&ClosePrinter),
    reinterpret_cast<const void*>(&GetDialogService),
};

// Atomic so that a service stored on one thread is seen by monitor calls on another; null means no
// dialog service is offered.
std::atomic<const PsaDialogService*> g_dialogService{nullptr};

// NbEvent's members are used by the monitor too.
[[gnu::used]] void KeepEventMembers() {
  NbEvent e;
  e.Set();
  e.Reset();
  (void)e.Wait(0);
}

// Folder of the running executable read from /proc/self/exe, or "." when the link cannot be read
// or holds no slash. readlink writes no terminator, so the returned length n builds the string.
std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string p(path, static_cast<std::size_t>(n));
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

// Reads a REG_SZ value of at most 1023 bytes; any other type or a failed query gives false. One
// byte is held back so buffer[size] always fits, and strnlen cuts at the first NUL so a stored
// terminator is dropped: "LPT1" stored with size 5 gives a 4-character string.
bool ReadString(HKEY key, const char* name, std::string& out) {
  char buffer[1024];
  DWORD size = sizeof buffer - 1, type = 0;
  if (RegQueryValueEx(key, name, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS || type != REG_SZ)
    return false;
  buffer[size] = 0;
  out = std::string(buffer, strnlen(buffer, size));
  return true;
}

// A name used as a single registry subkey must be 1 to 199 bytes with no control characters and no
// backslash, since a backslash would reach into another key path.
bool IsKeyName(const std::string& name) {
  return !name.empty() && name.size() < 200 && name.find('\\') == std::string::npos && !platform::HasAsciiControl(name);
}

// The job's read buffer, its pages mapped in one go: the job fills all of it again and again, and
// taking its pages one fault at a time is a noticeable part of a job (more so in a virtual machine).
class JobBlock {
 public:
  // MAP_POPULATE maps every page up front. When mmap fails, get() returns null and PrintJob ends
  // the job as kReadFailed.
  explicit JobBlock(std::size_t size) : size_(size) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    data_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
  }
  ~JobBlock() {
    if (data_ != nullptr) ::munmap(data_, size_);
  }
  JobBlock(const JobBlock&) = delete;
  JobBlock& operator=(const JobBlock&) = delete;
  char* get() const { return data_; }

 private:
  std::size_t size_;
  char* data_ = nullptr;
};

// Handle behind a printer HANDLE. The signature marks a live handle, is checked by GetPrinterA and
// ClosePrinter, and is cleared before deletion; name is looked up again on every GetPrinterA.
struct PrinterHandle {
  std::uint32_t signature = 0x50524E54;
  std::string name;
};

}  // namespace

void SetDialogService(const PsaDialogService* service) { g_dialogService.store(service); }
const PsaDialogService* GetDialogService() { return g_dialogService.load(); }

namespace {

// Where a monitor library of that name is looked for: the path itself, or for a bare file name the
// library folder beside the running program's folder, then that folder.
std::vector<std::string> MonitorLibraryPlaces(const std::string& library) {
  // Example: "libbrandel.so" run from /opt/x/bin gives /opt/x/bin/../lib/libbrandel.so, then
  // /opt/x/bin/libbrandel.so. A name such as "./m.so" stays the only place.
  if (library.find('/') != std::string::npos) return {library};
  const std::string folder = ProgramFolder();
  return {folder + "/../lib/" + library, folder + "/" + library};
}

}  // namespace

// Returns the first readable place, resolved by realpath to an absolute path without links or
// "..", so the registered path works from any current directory. Returns "" for an empty name, a
// control character or no readable place.
std::string FindMonitorLibrary(const std::string& library) {
  if (library.empty() || platform::HasAsciiControl(library)) return {};
  for (const std::string& c : MonitorLibraryPlaces(library)) {
    if (::access(c.c_str(), R_OK) != 0) continue;
    char resolved[PATH_MAX];
    if (::realpath(c.c_str(), resolved) != nullptr) return resolved;
  }
  return {};
}

// Creates or opens the monitor's key and sets Driver to the library, counting the terminating NUL
// in its size. The library is stored as given and is not checked here. On failure the registry
// code becomes the last error and, when why is given, a text.
bool RegisterMonitor(const std::string& monitorName, const std::string& library, std::string* why) {
  auto fail = [why](LONG rc, const char* text = nullptr) {
    SetLastError(static_cast<DWORD>(rc));
    if (why != nullptr) *why = text != nullptr ? text : platform::RegistryResultText(rc);
    return false;
  };
  if (!IsKeyName(monitorName)) return fail(ERROR_INVALID_PARAMETER, "invalid monitor name");
  if (library.empty() || platform::HasAsciiControl(library)) return fail(ERROR_INVALID_PARAMETER, "invalid library name");
  const std::string path = std::string(kMonitorsKey) + "\\" + monitorName;
  HKEY key = nullptr;
  if (const LONG rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), KEY_ALL_ACCESS, &key, nullptr);
      rc != ERROR_SUCCESS)
    return fail(rc);
  const LONG rc = RegSetValueEx(key, "Driver", REG_SZ, reinterpret_cast<const BYTE*>(library.c_str()),
                                static_cast<DWORD>(library.size() + 1));
  RegCloseKey(key);
  // fail always returns false, so this yields true on success and false with the error recorded
  // otherwise; the key is already closed either way.
  return rc == ERROR_SUCCESS || fail(rc);
}

// Registered means only that the monitor's key opens for reading; its Driver value is not looked
// at.
bool IsMonitorRegistered(const std::string& monitorName) {
  if (!IsKeyName(monitorName)) return false;
  const std::string path = std::string(kMonitorsKey) + "\\" + monitorName;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Port is written first. txTimeout is written only when a value is given and Port succeeded, so rc
// carries the first failure to fail().
bool AddPrinterRecord(const std::string& printer, const std::string& port, std::optional<DWORD> txTimeoutMs,
                      std::string* why) {
  auto fail = [why](LONG rc, const char* text = nullptr) {
    SetLastError(static_cast<DWORD>(rc));
    if (why != nullptr) *why = text != nullptr ? text : platform::RegistryResultText(rc);
    return false;
  };
  if (!IsKeyName(printer)) return fail(ERROR_INVALID_PARAMETER, "invalid printer name");
  if (port.empty() || platform::HasAsciiControl(port)) return fail(ERROR_INVALID_PARAMETER, "invalid port name");
  const std::string path = std::string(kPrintersKey) + "\\" + printer;
  HKEY key = nullptr;
  if (const LONG rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), KEY_ALL_ACCESS, &key, nullptr);
      rc != ERROR_SUCCESS)
    return fail(rc);
  LONG rc = RegSetValueEx(key, "Port", REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                          static_cast<DWORD>(port.size() + 1));
  if (rc == ERROR_SUCCESS && txTimeoutMs) {
    const DWORD value = *txTimeoutMs;
    rc = RegSetValueEx(key, "txTimeout", REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  RegCloseKey(key);
  return rc == ERROR_SUCCESS || fail(rc);
}

// Removes the printer's subkey. Returns false with no text or last error for an invalid name, an
// unopenable printers key or a failed delete.
bool DeletePrinterRecord(const std::string& printer) {
  if (!IsKeyName(printer)) return false;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kPrintersKey, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
  const LONG rc = RegDeleteKey(key, printer.c_str());
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

// Returns nullopt for an invalid name, a missing key, a Port that is not REG_SZ, or a port holding
// a control character. An empty Port value comes back as an empty string.
std::optional<std::string> PrinterPort(const std::string& printer) {
  if (!IsKeyName(printer)) return std::nullopt;
  const std::string path = std::string(kPrintersKey) + "\\" + printer;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  std::string port;
  const bool ok = ReadString(key, "Port", port);
  RegCloseKey(key);
  if (!ok || platform::HasAsciiControl(port)) return std::nullopt;
  return port;
}

// Shared tail of LoadMonitor and AttachMonitor. The entry point, when the library exports one,
// gets DLL_PROCESS_ATTACH before initialization. Only the six port calls that PrintJob and
// EnumPorts use unconditionally are required; AddPort, ConfigurePort and DeletePort check for a
// null entry at each call. loaded_ is set only after these checks.
bool Spooler::Initialize(InitializeMonitorExFn initialize, DllEntryPointFn entry, void* module) {
  if (entry != nullptr) entry(module, DLL_PROCESS_ATTACH, nullptr);
  std::string root = std::string(kMonitorsKey) + "\\" + monitorName_;
  // Zeroed first, so a monitor that fills only part of the table leaves the rest null for the
  // checks below.
  table_ = MONITOR{};
  if (!initialize(root.data(), &table_)) {
    error_ = "InitializeMonitorEx failed";
    return false;
  }
  if (table_.pfnEnumPorts == nullptr || table_.pfnOpenPort == nullptr || table_.pfnStartDocPort == nullptr ||
      table_.pfnWritePort == nullptr || table_.pfnEndDocPort == nullptr || table_.pfnClosePort == nullptr) {
    error_ = "the monitor table lacks a port call";
    return false;
  }
  loaded_ = true;
  return true;
}

// Takes an initialize function already in the process, so no library is opened. monitorName_ is
// set even when initialize is null, and Initialize builds the registry root from it.
bool Spooler::AttachMonitor(const std::string& monitorName, InitializeMonitorExFn initialize) {
  monitorName_ = monitorName;
  if (initialize == nullptr) return false;
  return Initialize(initialize, nullptr, nullptr);
}

bool Spooler::LoadMonitor(const std::string& monitorName) {
  monitorName_ = monitorName;
  untrusted_ = false;
  if (!IsKeyName(monitorName)) {
    error_ = "invalid monitor name";
    return false;
  }
  const std::string path = std::string(kMonitorsKey) + "\\" + monitorName;
  HKEY key = nullptr;
  if (const LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ, &key); rc != ERROR_SUCCESS) {
    // Only a key that is not there means "not registered"; a store that cannot be read says so.
    error_ = rc == ERROR_FILE_NOT_FOUND || rc == ERROR_KEY_DELETED
                 ? "monitor \"" + monitorName + "\" is not registered"
                 : platform::RegistryResultText(rc);
    return false;
  }
  std::string library;
  const bool haveDriver = ReadString(key, "Driver", library);
  RegCloseKey(key);
  if (!haveDriver || library.empty() || platform::HasAsciiControl(library)) {
    error_ = "monitor \"" + monitorName + "\" has no library";
    return false;
  }
  // Running as root, only a library that root alone can change is loaded, and the loader's own
  // search (which nothing here can judge) is not asked.
  const bool superuser = ::geteuid() == 0;
  std::vector<std::string> candidates = MonitorLibraryPlaces(library);
  // Only a caller that is not root also passes the bare name to dlopen, as the last try, so the
  // loader's own search path can find it.
  if (library.find('/') == std::string::npos && !superuser) candidates.push_back(library);
  void* module = nullptr;
  std::string failure;
  for (const std::string& c : candidates) {
    // A place with a slash that cannot be read is skipped; a bare name is not checked, because
    // dlopen does its own search.
    if (c.find('/') != std::string::npos && ::access(c.c_str(), R_OK) != 0) continue;
    if (superuser) {
      // The first candidate that another user could change ends the load with untrusted_ set; the
      // later places are not tried.
      if (const std::string why = platform::WritableByOthersThanRoot(c); !why.empty()) {
        error_ = "the monitor library " + c + " is not root's alone: " + why +
                 " (a program running as root loads only a library that root alone can change)";
        untrusted_ = true;
        return false;
      }
    }
    // RTLD_NOW resolves every symbol at load, so a library needing a host service that is absent
    // fails here; only the last dlerror text is kept for the message.
    module = ::dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) break;
    const char* e = ::dlerror();
    failure = e != nullptr ? e : "dlopen failed";
  }
  if (module == nullptr) {
    error_ = "cannot load " + library + (failure.empty() ? "" : ": " + failure);
    if (superuser && library.find('/') == std::string::npos)
      error_ += " (running as root, a library is looked for only in the program's folders)";
    return false;
  }
  // DllEntryPoint is optional, and Initialize calls it only when it is found.
  auto initialize = reinterpret_cast<InitializeMonitorExFn>(::dlsym(module, "InitializeMonitorEx"));
  auto entry = reinterpret_cast<DllEntryPointFn>(::dlsym(module, "DllEntryPoint"));
  if (initialize == nullptr) {
    error_ = library + " exports no InitializeMonitorEx";
    return false;
  }
  return Initialize(initialize, entry, module);
}

// AddPort, ConfigurePort and DeletePort return FALSE without touching error when no monitor is
// loaded or the table lacks the call. Otherwise the last error is cleared first, so error gets the
// monitor's failure code, or 0 on success. The port names are copied because the monitor takes
// non-const pointers.
BOOL Spooler::AddPort(DWORD* error) {
  if (!loaded_ || table_.pfnAddPort == nullptr) return FALSE;
  SetLastError(0);
  const BOOL ok = table_.pfnAddPort(nullptr, nullptr, monitorName_.data());
  if (error != nullptr) *error = ok ? 0 : GetLastError();
  return ok;
}

BOOL Spooler::ConfigurePort(const std::string& port, DWORD* error) {
  if (!loaded_ || table_.pfnConfigurePort == nullptr) return FALSE;
  std::string name = port;
  SetLastError(0);
  const BOOL ok = table_.pfnConfigurePort(nullptr, nullptr, name.data());
  if (error != nullptr) *error = ok ? 0 : GetLastError();
  return ok;
}

BOOL Spooler::DeletePort(const std::string& port, DWORD* error) {
  if (!loaded_ || table_.pfnDeletePort == nullptr) return FALSE;
  std::string name = port;
  SetLastError(0);
  const BOOL ok = table_.pfnDeletePort(nullptr, nullptr, name.data());
  if (error != nullptr) *error = ok ? 0 : GetLastError();
  return ok;
}

// Callers here call first with a null buffer to learn the size in needed, then allocate and call
// again. Level 1 fills PORT_INFO_1A records at the buffer start, and level 2 fills PORT_INFO_2A
// records.
BOOL Spooler::EnumPorts(DWORD level, LPBYTE buffer, DWORD size, DWORD* needed, DWORD* returned, DWORD* error) {
  if (!loaded_) return FALSE;
  SetLastError(0);
  const BOOL ok = table_.pfnEnumPorts(nullptr, level, buffer, size, needed, returned);
  if (error != nullptr) *error = ok ? 0 : GetLastError();
  return ok;
}

// A first call that succeeds without a buffer means there are no ports, and a needed size of 0 or
// above 16 MiB gives an empty list. Records are copied out with memcpy because the byte buffer
// need not be aligned, and the loop stops before a record would pass the buffer end.
std::vector<std::string> Spooler::PortNames() {
  std::vector<std::string> names;
  DWORD needed = 0, returned = 0;
  if (EnumPorts(1, nullptr, 0, &needed, &returned)) return names;
  if (needed == 0 || needed > (1u << 24)) return names;
  std::vector<BYTE> buffer(needed);
  if (!EnumPorts(1, buffer.data(), needed, &needed, &returned)) return names;
  for (DWORD i = 0; i < returned && (i + 1) * sizeof(PORT_INFO_1A) <= buffer.size(); ++i) {
    PORT_INFO_1A info;
    std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
    if (info.pName != nullptr) names.emplace_back(info.pName);
  }
  return names;
}

// Opens the port and starts the document, then alternates between reading a block through read
// (negative for an error, 0 at the end) and writing it until all of it is taken. After a
// successful start, every exit except a failed restart goes through finish, which ends the
// document and closes the port. st collects counts even when stats is null.
JobResult Spooler::PrintJob(const std::string& port, const std::function<long(char*, std::size_t)>& read,
                            const JobOptions& options, JobStats* stats) {
  JobStats local;
  JobStats& st = stats != nullptr ? *stats : local;
  if (!loaded_) return JobResult::kNoPort;
  // The spooler enumerates the ports first: the monitor learns its ports from the registry then.
  DWORD needed = 0, returned = 0;
  // Its result is ignored; the call is made only for the monitor's sake.
  EnumPorts(1, nullptr, 0, &needed, &returned);
  std::string portName = port;
  HANDLE handle = nullptr;
  SetLastError(0);
  if (!table_.pfnOpenPort(portName.data(), &handle)) {
    st.lastError = GetLastError();
    return JobResult::kNoPort;
  }
  std::string printer = options.printer;
  std::string document = options.document;
  // printer and document are local copies because the monitor takes non-const pointers. doc points
  // into document, which lives until the job returns.
  DOC_INFO_1A doc{document.data(), nullptr, nullptr};
  auto start = [&] {
    SetLastError(0);
    // When options names no printer, a null printer name is passed. Level 1 with DOC_INFO_1A
    // carries only the document name.
    const BOOL ok = table_.pfnStartDocPort(handle, printer.empty() ? nullptr : printer.data(), options.jobId, 1,
                                           reinterpret_cast<LPBYTE>(&doc));
    if (!ok) st.lastError = GetLastError();
    return ok;
  };
  if (!start()) {
    table_.pfnClosePort(handle);
    return JobResult::kStartFailed;
  }
  auto finish = [&](JobResult result) {
    table_.pfnEndDocPort(handle);
    table_.pfnClosePort(handle);
    return result;
  };
  // A blockSize of 0 gives the default of 1 MiB (1 << 20 bytes).
  const std::size_t blockSize = options.blockSize > 0 ? options.blockSize : std::size_t{1} << 20;
  JobBlock block(blockSize);
  if (block.get() == nullptr) return finish(JobResult::kReadFailed);
  int restartsWithoutProgress = 0;
  bool inError = false;
  for (;;) {
    if (options.cancelled && options.cancelled()) return finish(JobResult::kCancelled);
    const long got = read(block.get(), blockSize);
    if (got < 0) return finish(JobResult::kReadFailed);
    if (got == 0) break;
    std::size_t offset = 0;
    const auto length = static_cast<std::size_t>(got);
    while (offset < length) {
      if (options.cancelled && options.cancelled()) return finish(JobResult::kCancelled);
      DWORD written = 0;
      ++st.writeCalls;
      SetLastError(0);
      const BOOL ok = table_.pfnWritePort(handle, reinterpret_cast<LPBYTE>(block.get() + offset),
                                          static_cast<DWORD>(length - offset), &written);
      if (ok) {
        // A monitor that reports more bytes than it was offered is clamped so offset never passes
        // length. Example: with length 100 and offset 90, a reported 50 counts as 10.
        written = std::min<DWORD>(written, static_cast<DWORD>(length - offset));
        offset += written;
        st.bytes += written;
        // Only a write that moves data resets the count, so repeated session losses with no bytes
        // taken in between run out maxRestarts.
        if (written > 0) restartsWithoutProgress = 0;
        // onPortError(0) tells the caller that the port recovered; it is called once after each
        // streak of failed writes.
        if (inError && options.onPortError) options.onPortError(0);
        inError = false;
        continue;
      }
      const DWORD error = GetLastError();
      ++st.failedWrites;
      st.lastError = error;
      inError = true;
      if (options.onPortError) options.onPortError(error);
      if (options.cancelled && options.cancelled()) return finish(JobResult::kCancelled);
      // Example: with maxRestarts 2, the third ERROR_IO_DEVICE in a row without progress gives 3 >
      // 2 and kWriteFailed. st.restarts counts only the restarts actually made.
      if (error == ERROR_IO_DEVICE) {
        // The session is gone: end the document and start it again, then go on where the box
        // stopped taking data.
        if (++restartsWithoutProgress > options.maxRestarts) return finish(JobResult::kWriteFailed);
        ++st.restarts;
        // The old document is ended before the pause and the new start. If that start fails, only
        // the port is closed, since no document is open.
        table_.pfnEndDocPort(handle);
        platform::GetClock().SleepMs(1000);
        if (!start()) {
          table_.pfnClosePort(handle);
          return JobResult::kWriteFailed;
        }
        continue;
      }
      // Any other write error is retried on the same data after a one-second pause, with no limit
      // on retries; only cancellation ends this loop.
      platform::GetClock().SleepMs(1000);
    }
  }
  return finish(JobResult::kDone);
}

}  // namespace platform::spooler

// Opens a printer only when its record has a valid Port; the third argument is ignored. The heap
// handle is released by ClosePrinter. A failed allocation returns FALSE without setting a last
// error.
BOOL OpenPrinterA(LPSTR pPrinterName, PHANDLE phPrinter, void*) {
  if (pPrinterName == nullptr || phPrinter == nullptr) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  if (!platform::spooler::PrinterPort(pPrinterName)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  auto* handle = new (std::nothrow) platform::spooler::PrinterHandle;
  if (handle == nullptr) return FALSE;
  handle->name = pPrinterName;
  *phPrinter = handle;
  return TRUE;
}

// Only level 5 is served. It is rebuilt from the record on every call, with 15000 and 45000 ms
// when dnsTimeout or txTimeout is missing or not REG_DWORD. A missing Port gives an empty port
// name.
BOOL GetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  auto* handle = static_cast<platform::spooler::PrinterHandle*>(hPrinter);
  if (handle == nullptr || handle->signature != 0x50524E54) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (Level != 5) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  const std::string path = std::string(platform::spooler::kPrintersKey) + "\\" + handle->name;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ, &key) != ERROR_SUCCESS) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  std::string port;
  platform::spooler::ReadString(key, "Port", port);
  auto number = [key](const char* name, DWORD fallback) {
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegQueryValueEx(key, name, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS || type != REG_DWORD)
      return fallback;
    return value;
  };
  PRINTER_INFO_5A info{};
  info.Attributes = number("Attributes", 0);
  info.DeviceNotSelectedTimeout = number("dnsTimeout", 15000);
  info.TransmissionRetryTimeout = number("txTimeout", 45000);
  RegCloseKey(key);
  // The struct is followed by the printer and port names, each with its NUL. Example: "P1" on
  // "LPT1" needs sizeof info + 3 + 5 bytes. pcbNeeded is set even when the buffer is short, so the
  // caller can call again with that size.
  const std::size_t needed = sizeof info + handle->name.size() + 1 + port.size() + 1;
  if (pcbNeeded != nullptr) *pcbNeeded = static_cast<DWORD>(needed);
  if (pPrinter == nullptr || cbBuf < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  char* strings = reinterpret_cast<char*>(pPrinter) + sizeof info;
  std::memcpy(strings, handle->name.c_str(), handle->name.size() + 1);
  info.pPrinterName = strings;
  strings += handle->name.size() + 1;
  std::memcpy(strings, port.c_str(), port.size() + 1);
  info.pPortName = strings;
  // The struct is copied in last, after its two pointers are aimed at the strings placed behind
  // it.
  std::memcpy(pPrinter, &info, sizeof info);
  return TRUE;
}

// A null handle or one without the signature gives ERROR_INVALID_HANDLE. The signature is zeroed
// before the handle is freed.
BOOL ClosePrinter(HANDLE hPrinter) {
  auto* handle = static_cast<platform::spooler::PrinterHandle*>(hPrinter);
  if (handle == nullptr || handle->signature != 0x50524E54) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  handle->signature = 0;
  delete handle;
  return TRUE;
}
