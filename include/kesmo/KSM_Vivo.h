// KSM_Vivo: the count of image-model objects alive that this library's code
// made.
//
// A member of every image and pixel buffer. Their virtual functions,
// destructor included, are code of the library that constructed them,
// wherever they are owned later; a component library answers its unload
// question from this count (and its live components). The count is private
// to each library that carries the image model: symbols are hidden.
#pragma once

class KSM_Vivo {
public:
    KSM_Vivo() noexcept;
    KSM_Vivo(const KSM_Vivo&) noexcept : KSM_Vivo() {}
    KSM_Vivo& operator=(const KSM_Vivo&) noexcept { return *this; }
    ~KSM_Vivo();

    // Images and buffers made here that are still alive.
    static long Cuenta() noexcept;
};
