#pragma once

// The state lives in Core so that the view-model, which links no widgets, shares it with the views.
#include "ZarvoClient/Core/ConnectionState.h"
