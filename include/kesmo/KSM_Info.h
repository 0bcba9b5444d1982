// KSM_Info: a document's user data, a text-to-text map ordered by key.
//
// Offers the virtual operations LeerDato, PonDato, NumeroDatos, DameDato and
// LimpiaDatos (in that slot order, after the destructor); entry i is the i-th
// in ascending key order (keys compare as unsigned bytes).
//
// Keys and values are byte strings of at most 255 bytes without zero bytes
// (the dictionary KSM_DATO passes them as zero-terminated texts); PonDato
// refuses others, so whatever a KSM_Info holds can be stored.
//
// Also offers the conversion between a KSM_Info and the two user-data records
// through KSM_DATO, in the order the container's user-data block calls for:
// KSM_InfoARegistros and KSM_InfoDeRegistros.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class KSM_Info {
public:
    static constexpr size_t kMaxTexto = 255;

    KSM_Info() = default;
    KSM_Info(const KSM_Info&) = default;
    KSM_Info& operator=(const KSM_Info&) = default;
    virtual ~KSM_Info();

    // Value of clave; raises ("KSM_Info", "LeerDato(string,string)",
    // "El campo que se intenta leer no exite") when it is absent.
    virtual void LeerDato(const std::string& clave, std::string& valor) const;
    // Inserts or replaces. A key or value over 255 bytes or holding a zero
    // byte raises ("KSM_Info", "PonDato(string,string)", ...) and leaves the
    // map unchanged.
    virtual void PonDato(const std::string& clave, const std::string& valor);
    virtual long NumeroDatos() const;
    // Entry i in key order; i outside 0 … NumeroDatos() − 1 raises
    // ("KSM_Info", "DameDato(long,string,string)", ...).
    virtual void DameDato(long i, std::string& clave, std::string& valor) const;
    // Every value becomes the empty text; the keys stay.
    virtual void LimpiaDatos();

    // The entries in key order.
    const std::map<std::string, std::string>& Datos() const { return datos; }

private:
    std::map<std::string, std::string> datos;
};

// Builds the two records of a user-data block from info: VaciaMapa,
// PonPrimeroMapa for every entry in key order, RellenaCaremesa,
// RellenaCaremere. A record whose size is below 1 comes back empty. Raises
// ("KSM_Fichero", "EscribirDatosIMG", ...) when the dictionary refuses an
// entry or the entries do not fit in the records.
void KSM_InfoARegistros(const KSM_Info& info, std::vector<uint8_t>& caremesa,
                        std::vector<uint8_t>& caremere);

// Fills info from the two records (sizes SizeOfCaremesa() and
// SizeOfCaremere(); a null pointer for a record whose size is below 1):
// VaciaMapa, InicioRellenoMapa, DamePrimeroMapa until the end, each pair
// stored with PonDato (replacing entries of the same key, keeping the others).
// Raises ("KSM_Fichero", "CargarDatosIMG", "Datos de usuario corruptos") when
// a record does not parse; info is then unchanged.
void KSM_InfoDeRegistros(KSM_Info& info, const uint8_t* caremesa, const uint8_t* caremere);
