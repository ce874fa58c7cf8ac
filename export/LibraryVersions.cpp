/*
 * Formats what the loaded FFmpeg and OpenSSL libraries report about themselves, asking them on
 * each call and keeping no state.
 */
#include "export/LibraryVersions.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}
#include <openssl/crypto.h>

std::string ContainerLibraryVersion()
{
    // One integer packs major, minor and micro; the macros take it apart.
    const unsigned version = avformat_version();
    return std::string(av_version_info()) + " (libavformat " + std::to_string(AV_VERSION_MAJOR(version)) +
           '.' + std::to_string(AV_VERSION_MINOR(version)) + '.' + std::to_string(AV_VERSION_MICRO(version)) +
           ')';
}

std::string HashLibraryVersion()
{
    return OpenSSL_version(OPENSSL_VERSION);
}

std::string ContainerLibraryLicence()
{
    return avformat_license();
}
