#pragma once
// The version of libjpeg-turbo the decoder was built with, for the about box.
#include <string>

std::string JpegLibraryVersion();
