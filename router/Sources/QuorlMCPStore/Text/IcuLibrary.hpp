#pragma once

#include <unicode/ubrk.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

namespace varno {

// ICU's C entry points, loaded the first time some text needs them rather than with the
// program: loading and relocating ICU's libraries took about half of the router's start-up and
// a third of its memory, while most text the router and the management server meet is ASCII,
// which the callers handle without ICU. The programs do not link ICU (only its headers are
// used); the libraries of the version they were built against are opened with dlopen.
struct IcuFunctions {
  decltype(&::u_strFromUTF8WithSub) strFromUTF8WithSub;
  decltype(&::u_strToUTF8) strToUTF8;
  decltype(&::u_strToLower) strToLower;
  decltype(&::unorm2_getNFCInstance) nfcInstance;
  decltype(&::unorm2_normalize) normalize;
  decltype(&::utext_openUTF8) textOpenUTF8;
  decltype(&::utext_close) textClose;
  decltype(&::ubrk_open) breakOpen;
  decltype(&::ubrk_setUText) breakSetText;
  decltype(&::ubrk_first) breakFirst;
  decltype(&::ubrk_next) breakNext;
  decltype(&::ubrk_close) breakClose;
  decltype(&::ucol_open) collatorOpen;
  decltype(&::ucol_clone) collatorClone;
  decltype(&::ucol_close) collatorClose;
  decltype(&::ucol_getSortKey) collatorSortKey;
  decltype(&::ucol_setStrength) collatorSetStrength;
};

// The loaded functions, or null when ICU (or one of its entry points) cannot be loaded; that is
// logged once, and callers fall back to what they can do without it.
const IcuFunctions* icuFunctions();

}  // namespace varno
