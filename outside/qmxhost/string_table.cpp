// The host's string resources: the texts behind the ids the driver names.

#include "kovra/host/host.h"
#include "kovra/host/string_ids.h"

namespace {

// Each text points at a string literal, so an entry owns nothing and stays valid for the whole
// run.
struct HostString {
    int id;
    const wchar_t* text;
};

// The table is searched from the top, so of two rows with the same id the first would win.
// Otherwise the order of the rows is free.
constexpr HostString kHostStrings[] = {
    {IDS_KOVRA_SETUP_CAPTION, L"KOVRA Arm Setup"},
    {IDS_KOVRA_INITIALIZING, L"Connecting to the KOVRA arm..."},
    {IDS_KOVRA_BAD_AXES,
     L"The axis assignment of the KOVRA arm is not valid: each machine axis needs a different "
     L"arm axis. Check the axes in the setup dialog."},
    {IDS_KOVRA_NO_COMPMAP, L"The compensation map file comp.dat was not found."},
    {IDS_KOVRA_VOLCOMP_FAILED,
     L"The volumetric compensation could not be set up. Check the compensation method and its "
     L"data file in the setup dialog."},
    {IDS_KOVRA_OUT_OF_MEMORY, L"There is not enough memory to complete the operation."},
    {IDS_KOVRA_ARM_NOT_CONNECTED,
     L"The KOVRA arm is not connected. Check its cable and power, then start the driver again."},
    {IDS_KOVRA_EPT_FILE_MISSING, L"The compensation tables file compens.dat could not be opened."},
    {IDS_KOVRA_EPT_FILE_BAD, L"The compensation tables file compens.dat is not valid."},
    {IDS_KOVRA_EPT_ADVICE,
     L"Copy the arm's compensation files into its data folder, or choose another compensation "
     L"method in the setup dialog."},
    {IDS_KOVRA_LEVEL_0, L"Off"},
    {IDS_KOVRA_LEVEL_1, L"Errors only"},
    {IDS_KOVRA_LEVEL_2, L"Normal"},
    {IDS_KOVRA_LEVEL_3, L"Full detail"},
};

}  // namespace

// Walks the table row by row and hands back a std::wstring built from the literal, so the caller
// may keep or change it.
std::wstring LoadHostString(int stringId) {
    for (const HostString& entry : kHostStrings) {
        if (entry.id == stringId) return entry.text;
    }
    // An id without a row gives an empty text and no error, so a caller notices a missing text
    // only by testing for empty.
    return std::wstring();
}
