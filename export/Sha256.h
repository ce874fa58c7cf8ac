#pragma once
// SHA-256 through OpenSSL's libcrypto, which uses the CPU's SHA instructions
// where there are any: hashing sets the pace of an export.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void Update(const void *data, std::size_t size);
    // The digest of everything since the last Finish (or construction); starts afresh.
    Sha256Digest Finish();

    // One buffer's digest, reusing this object's context.
    Sha256Digest Of(const void *data, std::size_t size);

private:
    void Start();
    struct evp_md_ctx_st *context_ = nullptr;
};

// Lowercase hex, 64 characters.
std::string HexOf(const Sha256Digest &digest);
