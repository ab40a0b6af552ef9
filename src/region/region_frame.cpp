// The region frame window (being built: no frame is shown yet).
#include "region/region_frame.h"

void CreateRegionFrame() {}
