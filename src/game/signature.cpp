/*
 * Checks Ed25519 signatures with OpenSSL, after first refusing any public key whose 32 raw bytes
 * do not decode to a point of the curve. verify_ed25519 gets the key through public_key, which
 * keeps the most recently requested PEM and its loaded key behind a mutex, so repeated checks with
 * one key skip the costly PEM parsing. OpenSSL objects are held in unique_ptrs whose deleter picks
 * the matching free call by pointer type.
 */
#include "game/signature.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace ew {
namespace {

constexpr std::size_t kKeyLength = 32;
constexpr std::size_t kSignatureLength = 64;

// Each overload frees one OpenSSL type, so Owned<T> works for every type listed here.
struct Free {
  void operator()(BIO* bio) const { BIO_free(bio); }
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  void operator()(BN_CTX* context) const { BN_CTX_free(context); }
  void operator()(BIGNUM* number) const { BN_free(number); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

// A decimal string that fails to parse leaves a null pointer, which is_curve_point catches with
// its null checks.
Owned<BIGNUM> number(const char* decimal) {
  BIGNUM* value = nullptr;
  BN_dec2bn(&value, decimal);
  return Owned<BIGNUM>(value);
}

// RFC 8032, 5.1.3: the encoding decodes to a point of the curve.
bool is_curve_point(const std::array<std::uint8_t, kKeyLength>& encoded) {
  std::array<std::uint8_t, kKeyLength> y_bytes = encoded;
  // The encoding is little-endian: the top bit of the last byte is the sign of x, and the other
  // 255 bits are y.
  const bool x_odd = (y_bytes[31] & 0x80) != 0;
  y_bytes[31] &= 0x7F;

  const Owned<BN_CTX> context(BN_CTX_new());
  const auto p = number("57896044618658097711785492504343953926634992332820282019728792003956564819949");
  const auto d = number("37095705934669439343138083508754565189542113879843219016388785533085940283555");
  const Owned<BIGNUM> y(BN_lebin2bn(y_bytes.data(), static_cast<int>(y_bytes.size()), nullptr));
  const Owned<BIGNUM> y2(BN_new());
  const Owned<BIGNUM> u(BN_new());
  const Owned<BIGNUM> v(BN_new());
  const Owned<BIGNUM> ratio(BN_new());
  const Owned<BIGNUM> exponent(BN_new());
  // Any failed allocation or parse makes the key count as off the curve.
  if (!context || !p || !d || !y || !y2 || !u || !v || !ratio || !exponent) return false;
  // A y of p or above is a non-canonical encoding and is refused.
  if (BN_cmp(y.get(), p.get()) >= 0) return false;

  // x^2 = (y^2 - 1) / (d y^2 + 1); v is never 0 modulo p.
  if (BN_mod_sqr(y2.get(), y.get(), p.get(), context.get()) != 1 ||
      BN_mod_sub(u.get(), y2.get(), BN_value_one(), p.get(), context.get()) != 1 ||
      BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), context.get()) != 1 ||
      BN_mod_add(v.get(), v.get(), BN_value_one(), p.get(), context.get()) != 1 ||
      BN_mod_inverse(v.get(), v.get(), p.get(), context.get()) == nullptr ||
      BN_mod_mul(ratio.get(), u.get(), v.get(), p.get(), context.get()) != 1) {
    return false;
  }
  // A zero ratio means x is 0, whose only form has a clear sign bit, so an encoding with the odd
  // bit set is refused.
  if (BN_is_zero(ratio.get()) != 0) return !x_odd;  // x = 0 has no odd form
  // Euler's criterion: a square has ratio^((p-1)/2) = 1.
  if (BN_sub(exponent.get(), p.get(), BN_value_one()) != 1 ||
      BN_rshift1(exponent.get(), exponent.get()) != 1 ||
      BN_mod_exp(exponent.get(), ratio.get(), exponent.get(), p.get(), context.get()) != 1) {
    return false;
  }
  // A result other than 1 (that is, p - 1) means the ratio has no square root, so no x exists for
  // this y.
  return BN_is_one(exponent.get()) != 0;
}

Owned<EVP_PKEY> load_public_key(std::string_view pem) {
  const Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  Owned<EVP_PKEY> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  // Only Ed25519 keys pass, and their raw form must be exactly 32 bytes.
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
  std::array<std::uint8_t, kKeyLength> raw{};
  std::size_t length = raw.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length) != 1 || length != raw.size())
    return nullptr;
  if (!is_curve_point(raw)) return nullptr;
  return key;
}

// Reading a PEM key goes through OpenSSL's decoder lookup, which costs far more than one
// verification; the key of the last call is kept. Never freed: it may outlive OpenSSL's own exit.
std::shared_ptr<EVP_PKEY> public_key(std::string_view pem) {
  struct Loaded {
    std::mutex mutex;
    bool any = false;
    std::string pem;
    std::shared_ptr<EVP_PKEY> key;
  };
  static auto* loaded = new Loaded;
  const std::lock_guard lock(loaded->mutex);
  // A PEM that failed to load is kept too, with a null key, so asking again with the same text
  // gives null without reparsing.
  if (!loaded->any || loaded->pem != pem) {
    // Callers hold their own shared_ptr copies, so a key stays alive after a different PEM
    // replaces it here.
    loaded->key = std::shared_ptr<EVP_PKEY>(load_public_key(pem).release(), Free{});
    loaded->pem = pem;
    loaded->any = true;
  }
  return loaded->key;
}

}  // namespace

SignatureCheck verify_ed25519(std::string_view key_pem, std::string_view signature, std::string_view domain,
                              std::string_view message) {
  const auto key = public_key(key_pem);
  // The key is checked before the signature's length, so a bad key is reported even when the
  // signature is also malformed.
  if (!key) return SignatureCheck::bad_key;
  if (signature.size() != kSignatureLength) return SignatureCheck::bad_signature;

  // Ed25519 signs the whole message in one pass, so the domain and the message are joined into one
  // buffer for the single EVP_DigestVerify call.
  std::string signed_message;
  signed_message.reserve(domain.size() + message.size());
  signed_message.append(domain).append(message);
  const Owned<EVP_MD_CTX> context(EVP_MD_CTX_new());
  // The digest is null because Ed25519 hashes internally.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return SignatureCheck::bad_signature;
  }
  const int verified = EVP_DigestVerify(
      context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
      reinterpret_cast<const unsigned char*>(signed_message.data()), signed_message.size());
  // Both 0 (mismatch) and negative values (errors) count as bad_signature.
  return verified == 1 ? SignatureCheck::valid : SignatureCheck::bad_signature;
}

}  // namespace ew
