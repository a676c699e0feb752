#pragma once

// The min and max macros of the SDK's windows.h, as Visual C++ gets them
// without NOMINMAX; only the min and max check of the build includes this.

#ifndef min
#define min(a, b) (((a) < (b)) ? (a) : (b))
#endif
#ifndef max
#define max(a, b) (((a) > (b)) ? (a) : (b))
#endif
