"""The package's version: that of the build it comes from, fixed when it is built, so that
importing the package needs no library. The build writes it here (setup.py into the
wheel, CMake into what it installs): "0.1.0" for a release, "0.1.0+12.gabc1234" for a build
12 commits after its tag, the version that the build's library and `tamsel --version` report.
The source tree itself holds the release's numbers, which tamsel_version() reports."""

__version__ = "0.1.0"
