// VS_Componentes.h: the seven component references held from start-up to
// shutdown (the class factory and one object of the file component, the
// factory and two objects of the image component, the factory and one
// object of the filter component) and the mark that the component platform
// was initialised here.
//
//   EnlazarComponentes  platform initialisation and creation by ProgID;
//                       the result code of VORNSCAN_Iniciar (0 or 3) with
//                       the error state raised on failure
//   SoltarComponentes   releases what is held, lets the platform unload what
//                       is no longer used and uninitialises it
//   ReferenciasRetenidas  number of references held (for the checks)
#pragma once

namespace vornscan {

short EnlazarComponentes();
void SoltarComponentes();
int ReferenciasRetenidas();

}  // namespace vornscan
