#pragma once
// The versions of FFmpeg's libavformat and OpenSSL's libcrypto in use at run time, for the about box.
#include <string>

std::string ContainerLibraryVersion(); // FFmpeg's own version and libavformat's
std::string HashLibraryVersion();      // OpenSSL's
std::string ContainerLibraryLicence(); // the licence libavformat was built under
