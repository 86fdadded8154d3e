// Runs MirevoStaff.exe (beside this test, with the test engine) as a user would and checks
// what the engine was asked and how the program ends.
#include "check.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::wstring Folder() {
  wchar_t exe[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring folder(exe, n);
  folder.erase(folder.find_last_of(L"\\/") + 1);
  return folder;
}

std::string Narrow(const std::wstring &text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::vector<std::string> ReadLines(const std::wstring &path) {
  std::ifstream in(Narrow(path), std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Run {
  DWORD exitCode = 0xFFFFFFFF;
  std::vector<std::string> log;
  std::vector<std::string> errors;  // what the program wrote to standard error
  bool sawWindow = false;
  std::wstring boxText;  // the error box the program showed, if any
};

struct Search {
  DWORD pid;
  HWND found;
};

HWND VisibleWindowOf(DWORD pid) {
  Search search{pid, nullptr};
  ::EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto *s = reinterpret_cast<Search *>(param);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        wchar_t cls[64] = {};
        ::GetClassNameW(window, cls, 64);
        if (owner == s->pid && ::IsWindowVisible(window) && std::wstring(cls) == L"MIREVO_STAFF_HOST_WINDOW") {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A visible standard dialog (a message box) of the process, or none.
HWND BoxOf(DWORD pid) {
  Search search{pid, nullptr};
  ::EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto *s = reinterpret_cast<Search *>(param);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        wchar_t cls[64] = {};
        ::GetClassNameW(window, cls, 64);
        if (owner == s->pid && ::IsWindowVisible(window) && std::wstring(cls) == L"#32770") {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The texts of a dialog's static controls, one after the other.
std::wstring TextOf(HWND box) {
  std::wstring text;
  ::EnumChildWindows(
      box,
      [](HWND child, LPARAM param) -> BOOL {
        wchar_t cls[64] = {};
        ::GetClassNameW(child, cls, 64);
        if (std::wstring(cls) == L"Static") {
          wchar_t buffer[2048] = {};
          ::GetWindowTextW(child, buffer, 2048);
          *reinterpret_cast<std::wstring *>(param) += buffer;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&text));
  return text;
}

bool Has(const std::wstring &text, const std::wstring &part) { return text.find(part) != std::wstring::npos; }

// Starts the program from another working folder, answers its error box when one is
// expected, closes its window once it shows, and waits for it to end.
Run Start(const std::wstring &arguments, bool failingEngine, bool expectBox = false) {
  const std::wstring folder = Folder();
  const std::wstring log = folder + (failingEngine ? L"program_fail.log" : L"program.log");
  ::DeleteFileW(log.c_str());
  ::SetEnvironmentVariableW(L"MIREVO_STUB_LOG", log.c_str());
  ::SetEnvironmentVariableW(L"MIREVO_STUB_FAIL", failingEngine ? L"1" : L"0");
  // Standard error into a file, to read what the program logged.
  const std::wstring errorsPath = log + L".stderr";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE errors = ::CreateFileW(errorsPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::wstring commandLine = L"\"" + folder + L"MirevoStaff.exe\"" + arguments;
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = errors;
  startup.hStdError = errors;
  PROCESS_INFORMATION process{};
  Run run;
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, temp, &startup, &process)) {
    std::fprintf(stderr, "could not start MirevoStaff.exe (%lu)\n", ::GetLastError());
    ++failures;
    ::CloseHandle(errors);
    return run;
  }
  ::CloseHandle(errors);
  if (expectBox) {
    HWND box = nullptr;
    PumpUntil([&] {
      box = BoxOf(process.dwProcessId);
      return box != nullptr || ::WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
    });
    if (box) {
      run.boxText = TextOf(box);
      ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
  }
  if (!failingEngine) {
    HWND window = nullptr;
    run.sawWindow = PumpUntil([&] {
      window = VisibleWindowOf(process.dwProcessId);
      return window != nullptr || ::WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
    }) && window;
    if (window) ::PostMessageW(window, WM_CLOSE, 0, 0);
  }
  if (::WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "MirevoStaff.exe did not end\n");
    ++failures;
    ::TerminateProcess(process.hProcess, 99);
  }
  ::GetExitCodeProcess(process.hProcess, &run.exitCode);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  run.log = ReadLines(log);
  run.errors = ReadLines(errorsPath);
  // Lines may end in CR when written through the C runtime's text mode.
  for (auto &line : run.errors)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  return run;
}

bool Contains(const std::vector<std::string> &lines, const std::string &line) {
  for (const auto &l : lines)
    if (l == line) return true;
  return false;
}

std::vector<std::string> WithPrefix(const std::vector<std::string> &lines, const std::string &prefix) {
  std::vector<std::string> out;
  for (const auto &l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
  return out;
}

void TestRunAndClose() {
  // a, sharp s, and a lone surrogate that has no UTF-8 form.
  const wchar_t args[] = {L' ', L'a', L' ', 0x00DF, L' ', 0xDC00, 0};
  const Run run = Start(args, false);
  CHECK(run.sawWindow);
  CHECK_EQ(run.exitCode, 0);
  const std::vector<std::string> registrars = WithPrefix(run.log, "registrar ");
  const std::vector<std::string> expected = {"self_updater",       "file_selection", "secure_storage",
                                             "permissions",        "print_service",  "screen_information",
                                             "sqlite_library",     "url_opening",    "window_management"};
  CHECK(registrars == expected);
  CHECK(Contains(run.log, "argc 3"));
  CHECK(WithPrefix(run.log, "arg ") == (std::vector<std::string>{"61", "c39f", ""}));
  CHECK(Contains(run.log, "entry (default)"));
  // Found beside the program although it started in another folder.
  CHECK(Contains(run.log, "app_code " + Narrow(Folder()) + "data\\app.so"));
  CHECK(Contains(run.log, "icu_data " + Narrow(Folder()) + "data\\icudtl.dat"));
  for (const auto &name : expected) CHECK(Contains(run.log, "extension " + name + " got " + name));
  CHECK(Contains(run.log, "destroyed"));
  // Every library there: nothing to report, no box.
  CHECK(run.boxText.empty());
  CHECK(WithPrefix(run.errors, "MirevoStaff: extension library").empty());
  for (const auto &line : run.log) std::printf("  %s\n", line.c_str());
}

void TestNoArguments() {
  const Run run = Start(L"", false);
  CHECK_EQ(run.exitCode, 0);
  CHECK(Contains(run.log, "argc 0 (none)"));
}

// Moves a file aside for one run and back afterwards.
struct Aside {
  std::wstring path;
  explicit Aside(std::wstring p) : path(std::move(p)) { ::MoveFileExW(path.c_str(), (path + L".off").c_str(), MOVEFILE_REPLACE_EXISTING); }
  ~Aside() {
    ::DeleteFileW(path.c_str());
    ::MoveFileExW((path + L".off").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
};

void TestMissingAndBrokenLibraries() {
  const std::wstring folder = Folder();
  // The database library is gone; the secure storage library is there without its entry.
  Aside missing(folder + L"sqlite_library.dll");
  Aside broken(folder + L"secure_storage.dll");
  CHECK(::CopyFileW((folder + L"broken_extension.dll").c_str(), (folder + L"secure_storage.dll").c_str(), FALSE));
  const Run run = Start(L"", false, true);
  // The till still starts, after telling the person which parts are missing.
  CHECK(run.sawWindow);
  CHECK_EQ(run.exitCode, 0);
  CHECK(Has(run.boxText, L"sqlite_library.dll: missing"));
  CHECK(Has(run.boxText, L"secure_storage.dll: has no registration entry"));
  CHECK(!Has(run.boxText, L"url_opening"));
  const std::vector<std::string> logged = WithPrefix(run.errors, "MirevoStaff: extension library ");
  CHECK(logged == (std::vector<std::string>{"secure_storage.dll has no registration entry", "sqlite_library.dll missing"}));
  // The others are registered as before.
  CHECK(Contains(run.log, "extension url_opening got url_opening"));
  CHECK(Contains(run.log, "extension window_management got window_management"));
  CHECK(!Contains(run.log, "extension sqlite_library got sqlite_library"));
  std::printf("  box: %s\n", Narrow(run.boxText).c_str());
  for (const auto &line : run.errors) std::printf("  stderr: %s\n", line.c_str());
}

void TestFailingEngine() {
  const Run run = Start(L"", true);
  CHECK_EQ(run.exitCode, 1);
  CHECK(Contains(run.log, "engine failed"));
  CHECK(WithPrefix(run.log, "registrar ").empty());
}

}  // namespace

int main() {
  TestRunAndClose();
  TestNoArguments();
  TestMissingAndBrokenLibraries();
  TestFailingEngine();
  if (failures) std::fprintf(stderr, "%d check(s) failed\n", failures);
  else std::printf("all program checks passed\n");
  return failures ? 1 : 0;
}
