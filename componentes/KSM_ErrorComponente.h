// KSM_ErrorComponente: a failure raised by a component itself (no image
// held, no file open, a bad argument), as opposed to KSM_Excepcion from the
// image libraries. Its what() is the whole message, used as it is.
//
// By default the error wrapper returns the operation's own code and tells
// the handler; a KSM_ErrorComponente may instead carry its own code and ask
// not to notify the handler (the message is then only published as the
// thread's error information).
#pragma once

#include <stdexcept>
#include <string>

#include "KSM_TiposCOM.h"

class KSM_ErrorComponente : public std::runtime_error {
public:
    explicit KSM_ErrorComponente(const std::string& mensaje, HRESULT codigo = S_OK, bool notificar = true)
        : std::runtime_error(mensaje), codigo_(codigo), notificar_(notificar) {}

    // The code to return instead of the operation's own; S_OK for none.
    HRESULT Codigo() const { return codigo_; }
    bool Notificar() const { return notificar_; }

private:
    HRESULT codigo_;
    bool notificar_;
};
