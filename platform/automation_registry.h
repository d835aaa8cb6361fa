// Class factories, registration files and creation by program identifier.
//
// A server library keeps a table of its classes (filled at load) and exports
// DllGetClassObject, DllCanUnloadNow, DllRegisterServer and
// DllUnregisterServer. Registration writes one file "<library>.reg" into the
// registration folder; creation reads those files, so a class that is not
// registered cannot be created even when its library is already loaded.
//
// The registration folder is QAUTO_REGISTRATION_DIR when that environment
// variable is set (and the process runs with no rights its user lacks),
// otherwise the system folder. An environment variable (not an in-process
// setter) because every server library carries its own copy of this code.
// A registration file, or a library it names, that a user other than the
// process's own and root may change is refused (automation_trust.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "automation_object.h"

namespace qauto {

constexpr const char* kSystemRegistrationDir = "/etc/junctor-toolkit/automation";
constexpr const char* kRegistrationDirEnv = "QAUTO_REGISTRATION_DIR";

// ---------------------------------------------------------------------------
// Server side: one entry per class of this module.
using CreateObjectFn = IUnknownObj* (*)();  // object with count 0, initialised; throws on failure

struct ClassInfo {
  Guid clsid;
  std::string progId;          // type-library name "." class name
  Guid libid;
  std::string typeLibVersion;  // "4.4"
  CreateObjectFn create;
};

// Adds a class to this module's table (idempotent by class identifier).
void registerClass(const ClassInfo& info);
void unregisterClass(const Guid& clsid);
std::vector<ClassInfo> moduleClasses();

// Builds T and runs its Initialize hook; a throwing hook destroys the object.
template <class T>
IUnknownObj* makeObject() {
  T* p = new T();
  try {
    p->Initialize();
  } catch (...) {
    p->addRef();
    p->release();
    throw;
  }
  return p;
}

// A library's own set-up at load (its classes, its build number): run at
// once, and when memory ran out there, again at the next request for a class
// object, which fails with E_OUTOFMEMORY ("out of memory") while it cannot be
// done. Nothing of it may abort the load.
void serverSetUp(void (*setUp)()) noexcept;

// A registration the system refused, as the status DllRegisterServer
// returns: the system's error number and whether it was the folder (not
// made) or the file (not written), so that the registering tool, which holds
// its own copy of this code, can name what failed and why. ENOMEM is
// E_OUTOFMEMORY.
HRESULT registrationFailure(bool folder, int err);
// The error number of such a status, else 0; folder tells which it was.
int systemErrorOf(HRESULT hr, bool& folder);

// The bodies of the four library exports.
HRESULT serverGetClassObject(const Guid& clsid, const Guid& iid, void** out) noexcept;
HRESULT serverCanUnloadNow();
// addressInModule: any function of the server library, used to find its path.
// Registering first finishes the library's set-up when memory ran out there
// (E_OUTOFMEMORY while it cannot): an empty class table is never written.
HRESULT serverRegister(const void* addressInModule);
HRESULT serverUnregister(const void* addressInModule);

// ---------------------------------------------------------------------------
// Client side.
std::string registrationDir();

// What the registration tool does: loads a server library (it stays loaded)
// and lets it register its classes. Empty on success, else why it failed.
std::string registerServerLibrary(const std::string& path);

struct RegistrationEntry {
  Guid clsid;
  std::string progId;
  std::string inprocServer;  // absolute path
  std::string threadingModel;
  Guid libid;
  std::string typeLibVersion;
  // Why the entry's file is refused (another user may change it), else empty.
  std::string refused;
};
// Every well-formed entry of every "*.reg" file of the folder, the files in
// the byte order of their names; for a class, the first entry of a file not
// refused is the one in force. Creation keeps
// the parsed entries and reads the folder again only when it or one of its
// files changed. A name that is no regular file (a link, a FIFO, a folder),
// a file past the bound of 1 MiB, or one that cannot be opened is passed
// over with a line on standard error, once per process, naming it and why;
// passedOver, when given, gets those reasons too.
std::vector<RegistrationEntry> readRegistrations(const std::string& dir,
                                                 std::vector<std::string>* passedOver = nullptr);

HRESULT clsidFromProgId(std::string_view progId, Guid& clsid);
// A failed creation leaves its cause in the thread's error information when
// it has one: the library that cannot be loaded, or the text of the
// exception that ended the object's creation.
HRESULT createInstance(const Guid& clsid, const Guid& iid, void** out);
HRESULT createInstanceByProgId(std::string_view progId, const Guid& iid, void** out);

// Convenience for C++ callers: the object's dispatch interface, or throws
// AutomationError whose text names the program identifier and the cause.
Ref<IDispatchObj> createObject(std::string_view progId);

// Late-bound calls by name for C++ callers and tests. A failure throws
// AutomationError: a failure inside the member carries the member's code,
// description and source; any other ("Unknown name", "Member not found",
// "Type mismatch", "Invalid number of parameters") its status, and its
// text is that status's text, ": " and the name as given.
Variant getProperty(IDispatchObj* obj, std::string_view name);
// A property get with arguments (a collection item by index).
Variant getProperty(IDispatchObj* obj, std::string_view name, std::vector<Variant> args);
void putProperty(IDispatchObj* obj, std::string_view name, const Variant& value);
Variant callMethod(IDispatchObj* obj, std::string_view name, std::vector<Variant> args);

}  // namespace qauto
