// png_errores.h: libpng's error and warning callbacks of the kesmo command.
//
// Offers:
//   ErrorPng     where the reason of a failure is kept (png_create_*_struct's
//                error pointer)
//   FalloPng     keeps libpng's message and jumps back to png_jmpbuf
//   AvisoPng     warnings are dropped
#pragma once

#include <png.h>

#include <string>

namespace kesmo {

struct ErrorPng {
    std::string texto;
};

[[noreturn]] inline void FalloPng(png_structp p, png_const_charp texto) {
    static_cast<ErrorPng*>(png_get_error_ptr(p))->texto = texto;
    png_longjmp(p, 1);
}

inline void AvisoPng(png_structp, png_const_charp) {}

}  // namespace kesmo
