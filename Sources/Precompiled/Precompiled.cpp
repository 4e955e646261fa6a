// Only its precompiled header is used: the libraries reuse it (cmake/BuildShape.cmake).
