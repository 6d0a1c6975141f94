/*
 * Opens ICU's shared libraries at run time and gathers their entry points into one table.
 * icuFunctions runs load once, and load passes a single Loader through every open and bind, so one
 * failure anywhere marks the whole table unusable. The library handles are never closed, which
 * keeps the pointers valid for the life of the process.
 */
#include "QuorlMCPStore/Text/IcuLibrary.hpp"

#include <dlfcn.h>
#include <unicode/uvernum.h>

#include <mutex>
#include <string>

#include "QuorlMCPStore/Process/McpLog.hpp"

// The headers rename every entry point after the ICU version (u_strToLower is u_strToLower_72),
// so the name to look up is the macro's expansion.
#define VARNO_ICU_TEXT(x) #x
// The extra level is needed because # does not expand its argument: used directly, it would give
// the text "U_ICU_VERSION_MAJOR_NUM" instead of the number.
#define VARNO_ICU_EXPANDED_TEXT(x) VARNO_ICU_TEXT(x)

namespace varno {
namespace {

constexpr const char* kCommonLibrary =
    "libicuuc.so." VARNO_ICU_EXPANDED_TEXT(U_ICU_VERSION_MAJOR_NUM);
constexpr const char* kCollationLibrary =
    "libicui18n.so." VARNO_ICU_EXPANDED_TEXT(U_ICU_VERSION_MAJOR_NUM);

class Loader {
 public:
  bool ok = true;
  std::string failure;

  void* open(const char* name) {
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) fail(name);
    return library;
  }

  template <typename Function>
  void bind(void* library, Function& target, const char* name) {
    target = nullptr;
    if (library != nullptr) target = reinterpret_cast<Function>(dlsym(library, name));
    // Only the first failure is recorded, so later misses do not overwrite its reason.
    if (target == nullptr && ok) fail(name);
  }

 private:
  void fail(const char* what) {
    ok = false;
    // dlerror clears the error it returns, so it is read once and kept.
    const char* reason = dlerror();
    failure = reason != nullptr ? reason : what;
  }
};

#define VARNO_ICU_BIND(library, member, name) \
  loader.bind(library, functions.member, VARNO_ICU_EXPANDED_TEXT(name))

IcuFunctions load(Loader& loader) {
  IcuFunctions functions{};
  void* common = loader.open(kCommonLibrary);
  VARNO_ICU_BIND(common, strFromUTF8WithSub, u_strFromUTF8WithSub);
  VARNO_ICU_BIND(common, strToUTF8, u_strToUTF8);
  VARNO_ICU_BIND(common, strToLower, u_strToLower);
  VARNO_ICU_BIND(common, nfcInstance, unorm2_getNFCInstance);
  VARNO_ICU_BIND(common, normalize, unorm2_normalize);
  VARNO_ICU_BIND(common, textOpenUTF8, utext_openUTF8);
  VARNO_ICU_BIND(common, textClose, utext_close);
  VARNO_ICU_BIND(common, breakOpen, ubrk_open);
  VARNO_ICU_BIND(common, breakSetText, ubrk_setUText);
  VARNO_ICU_BIND(common, breakFirst, ubrk_first);
  VARNO_ICU_BIND(common, breakNext, ubrk_next);
  VARNO_ICU_BIND(common, breakClose, ubrk_close);
  // After an earlier failure this library is not opened; the binds below then just set their
  // members to null.
  void* collation = loader.ok ? loader.open(kCollationLibrary) : nullptr;
  VARNO_ICU_BIND(collation, collatorOpen, ucol_open);
  VARNO_ICU_BIND(collation, collatorClone, ucol_clone);
  VARNO_ICU_BIND(collation, collatorClose, ucol_close);
  VARNO_ICU_BIND(collation, collatorSortKey, ucol_getSortKey);
  VARNO_ICU_BIND(collation, collatorSetStrength, ucol_setStrength);
  return functions;
}

}  // namespace

const IcuFunctions* icuFunctions() {
  static std::once_flag once;
  static IcuFunctions functions{};
  static bool loaded = false;
  // Concurrent first callers wait here until loading ends. A failed load is remembered too and not
  // tried again.
  std::call_once(once, [] {
    Loader loader;
    functions = load(loader);
    loaded = loader.ok;
    if (!loaded) mcpLog("[Unicode] ICU could not be loaded: " + loader.failure);
  });
  return loaded ? &functions : nullptr;
}

}  // namespace varno
