// registro_prueba.h: RegistroPropio (comun/registro_propio.h) gives each
// test case a registry file of its own, so cases that run in parallel never
// share entries.
#pragma once

#include "comun/registro_propio.h"
