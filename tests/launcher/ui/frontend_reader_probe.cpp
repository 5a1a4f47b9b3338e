// The front end's input.ini reader seen from a test that also includes SDL2's own header (the two
// cannot share a translation unit): the first source of each of the 24 map entries for a GUID.
#include <string>

#include "host/frontend/input/input.h"

bool frontend_reader_first_sources(const char* ini_path, const char* guid, int kinds[24], int codes[24])
{
    load_input_config_file(ini_path);
    const ControllerMap* map = controller_map_for_guid(guid);
    if (!map) return false;
    for (int i = 0; i < 24; ++i) {
        kinds[i] = (*map)[i].sources.empty() ? -1 : (*map)[i].sources[0].kind;
        codes[i] = (*map)[i].sources.empty() ? -1 : (*map)[i].sources[0].code;
    }
    return true;
}
