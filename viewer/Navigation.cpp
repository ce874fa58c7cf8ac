// Being written; see Unit1.h.
