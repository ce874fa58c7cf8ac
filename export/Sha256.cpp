#include "export/Sha256.h"

#include <openssl/evp.h>

#include <new>
#include <stdexcept>

namespace {

// Fetched once: an implicit fetch at every init costs more than hashing a small frame.
const EVP_MD *Sha256Method()
{
    static EVP_MD *method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (method == nullptr)
        throw std::runtime_error("SHA-256 is not available");
    return method;
}

} // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new())
{
    if (context_ == nullptr)
        throw std::bad_alloc();
    Start();
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(context_);
}

void Sha256::Start()
{
    if (EVP_DigestInit_ex(context_, Sha256Method(), nullptr) != 1)
        throw std::runtime_error("SHA-256 cannot start");
}

void Sha256::Update(const void *data, std::size_t size)
{
    if (size > 0 && EVP_DigestUpdate(context_, data, size) != 1)
        throw std::runtime_error("SHA-256 failed");
}

Sha256Digest Sha256::Finish()
{
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_, digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("SHA-256 failed");
    Start();
    return digest;
}

Sha256Digest Sha256::Of(const void *data, std::size_t size)
{
    Update(data, size);
    return Finish();
}

std::string HexOf(const Sha256Digest &digest)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (std::uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}
