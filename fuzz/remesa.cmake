# Fuzz target of the cash letter reader and checker.
kesmo_fuzz(fuzz_remesa LIBS ksm_remesa)
