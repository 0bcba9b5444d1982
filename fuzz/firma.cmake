# Fuzz target of the strong seal: its walk of a document's records and the
# parser of its stored value.
kesmo_fuzz(fuzz_sello_fuerte LIBS ksm_firma)
