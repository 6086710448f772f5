"""The package's version: the version of the library it is released with (a test checks
that the two agree)."""

__version__ = "0.1.0"
