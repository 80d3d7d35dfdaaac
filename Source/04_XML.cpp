// XML documents reached through the main object's ten integer handles.
#include "Internal.h"

#include <tinyxml.h>

void CloseXMLSlots(cInternalMain* in) {
    for (int i = 0; i < 10; ++i) {
        delete in->xml[i].doc;
        in->xml[i].doc = 0;
        in->xml[i].node = 0;
    }
}
