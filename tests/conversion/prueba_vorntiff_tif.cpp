#include "vt_comun.h"
