// KSM_TiposCOM.h: basic types of the KESMO component layer.
//
// Offers: HRESULT and its usual codes, SUCCEEDED/FAILED, 16-bit booleans
// (VARIANT_BOOL, -1 true, 0 false), GUID/IID/CLSID with comparison and text
// conversion ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"), and the visibility
// macros of the platform library and of the component interfaces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Functions of libKSM_Plataforma.so.
#define KSM_PLATAFORMA_API __attribute__((visibility("default")))
// Interface classes: their type information is shared by every library.
#define KSM_INTERFAZ __attribute__((visibility("default")))
// Helpers compiled into each component library, never shared between them.
#define KSM_OCULTO __attribute__((visibility("hidden")))
// The entry points a component library exports.
#define KSM_EXPORTAR __attribute__((visibility("default")))

using HRESULT = int32_t;

constexpr HRESULT KSM_Codigo(uint32_t valor) { return static_cast<HRESULT>(valor); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = KSM_Codigo(0x80004001u);
constexpr HRESULT E_NOINTERFACE = KSM_Codigo(0x80004002u);
constexpr HRESULT E_POINTER = KSM_Codigo(0x80004003u);
constexpr HRESULT E_ABORT = KSM_Codigo(0x80004004u);
constexpr HRESULT E_FAIL = KSM_Codigo(0x80004005u);
constexpr HRESULT E_UNEXPECTED = KSM_Codigo(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = KSM_Codigo(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = KSM_Codigo(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = KSM_Codigo(0x80070057u);
constexpr HRESULT DISP_E_EXCEPTION = KSM_Codigo(0x80020009u);
constexpr HRESULT CLASS_E_NOAGGREGATION = KSM_Codigo(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = KSM_Codigo(0x80040111u);
constexpr HRESULT REGDB_E_READREGDB = KSM_Codigo(0x80040150u);
constexpr HRESULT REGDB_E_WRITEREGDB = KSM_Codigo(0x80040151u);
constexpr HRESULT REGDB_E_CLASSNOTREG = KSM_Codigo(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = KSM_Codigo(0x800401F0u);
constexpr HRESULT CO_E_CLASSSTRING = KSM_Codigo(0x800401F3u);
constexpr HRESULT CO_E_DLLNOTFOUND = KSM_Codigo(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = KSM_Codigo(0x800401F9u);
constexpr HRESULT SELFREG_E_TYPELIB = KSM_Codigo(0x80040200u);
constexpr HRESULT SELFREG_E_CLASS = KSM_Codigo(0x80040201u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

using VARIANT_BOOL = int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
    friend constexpr auto operator<=>(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// "{526B40E7-2533-42F5-84FF-9347EDD8D015}", upper-case hex.
KSM_PLATAFORMA_API std::string KSM_GuidATexto(const GUID& guid);
// Parses the form above (braces optional, hex digits of either case);
// false, and guid untouched, for anything else.
KSM_PLATAFORMA_API bool KSM_GuidDeTexto(std::string_view texto, GUID& guid);
