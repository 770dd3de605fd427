/*
 * Makes, keeps and reloads the key and the self-signed certificate the emulator shows in TLS.
 * loadOrMake reads an existing file through fromPem; without one, make builds both parts with
 * OpenSSL, writes them as PEM text and sends that through the same fromPem, so new and kept
 * identities reach the Qt types in one way. Failure is passed on as an invalid ServerIdentity, to
 * be tested with isValid.
 */
#include "platform/cloudsim/serveridentity.h"

#include "platform/savefile/savefile.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace cloudsim {
namespace {
    // Binds an OpenSSL free function to unique_ptr, so that every early return releases what was
    // made. The function must return void: BIO_free_all fits, while BIO_free returns int.
    template <class T, void (*Free)(T*)> struct Deleter {
        void operator()(T* p) const { Free(p); }
    };
    using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
    using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
    using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
    using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
    using Number = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

    // Counting 366 days a year covers ten calendar years whatever their leap days. The result,
    // 316224000, still fits a 32-bit long.
    constexpr long kValidSeconds = 10L * 366 * 24 * 3600;

    // Parses the value in OpenSSL's configuration syntax and appends it. X509_add_ext stores a
    // copy, so the local extension is still freed here.
    bool addExtension(X509* certificate, int nid, const char* value)
    {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        // Issuer and subject are the same certificate, as it signs itself.
        X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
        const Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
        return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
    }

    // The certificate of the key, self-signed: the names the program reaches the emulator by.
    // The program compares the host it connects to with the common name and the DNS names.
    Certificate selfSigned(EVP_PKEY* key)
    {
        Certificate certificate(X509_new());
        const Number serial(BN_new());
        // The first failing step ends the chain with an empty certificate. Versions are numbered
        // from 0, so 2 means X.509 v3, which extensions need. The serial has at most 127 bits, so
        // it stays positive within 16 bytes.
        if (!certificate || !serial || BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1
            || X509_set_version(certificate.get(), 2) != 1
            || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get()))
            // An hour back: a clock set a little late still takes the new certificate.
            || !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600)
            || !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidSeconds)
            || X509_set_pubkey(certificate.get(), key) != 1)
            return {};
        // Points into the certificate: entries added to it take effect there, and it must not be
        // freed.
        X509_NAME* name = X509_get_subject_name(certificate.get());
        // The order counts: the issuer is copied from the finished subject, and the signature
        // comes last because it covers everything set before it. X509_sign returns the signature's
        // size, 0 on failure.
        if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                reinterpret_cast<const unsigned char*>("velmora cloud emulator"), -1, -1, 0)
                != 1
            || X509_NAME_add_entry_by_txt(
                   name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0)
                != 1
            || X509_set_issuer_name(certificate.get(), name) != 1
            || !addExtension(
                certificate.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost")
            || !addExtension(certificate.get(), NID_ext_key_usage, "serverAuth")
            || X509_sign(certificate.get(), key, EVP_sha256()) == 0)
            return {};
        return certificate;
    }
} // namespace

QString ServerIdentity::fileIn(const QString& stateFolder)
{
    return stateFolder + QStringLiteral("/cloudsim-tls.pem");
}

ServerIdentity ServerIdentity::make()
{
    const Key key(EVP_EC_gen("P-256"));
    if (!key)
        return {};
    const Certificate certificate = selfSigned(key.get());
    const Bio pem(BIO_new(BIO_s_mem()));
    if (!certificate || !pem
        || PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1
        || PEM_write_bio_X509(pem.get(), certificate.get()) != 1)
        return {};
    char* bytes = nullptr;
    // bytes points into the buffer of pem, so the data is copied into the QByteArray while pem
    // still lives.
    const long size = BIO_get_mem_data(pem.get(), &bytes);
    return fromPem(QByteArray(bytes, int(size)));
}

ServerIdentity ServerIdentity::fromPem(const QByteArray& pem)
{
    ServerIdentity identity;
    identity.m_key = QSslKey(pem, QSsl::Ec);
    // Text with no certificate or with several leaves the certificate null, and the identity is
    // then invalid.
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
    if (!identity.m_key.isNull() && certificates.size() == 1)
        identity.m_certificate = certificates.first();
    return identity;
}

QByteArray ServerIdentity::toPem() const
{
    return m_key.toPem() + m_certificate.toPem();
}

// *error is written only on the failing paths, so judge the result by isValid and not by the text;
// error must not be null.
ServerIdentity ServerIdentity::loadOrMake(const QString& path, QString* error)
{
    QFile file(path);
    // Every path in this branch returns, so an existing file is never replaced by a new identity.
    if (file.exists()) {
        // As the store: a copy made with wider permissions is narrowed, the key is the owner's.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1").arg(path);
            return {};
        }
        const ServerIdentity kept = fromPem(file.readAll());
        if (!kept.isValid())
            *error = QStringLiteral("%1 holds no key and certificate").arg(path);
        return kept;
    }
    const ServerIdentity made = make();
    // Tested before saving: a file written without a usable key would be found and refused at each
    // later start.
    if (!made.isValid()) {
        *error = QStringLiteral("cannot make a key and a certificate");
        return {};
    }
    // An identity that could not be stored is not handed out, since the next start would make a
    // different one.
    if (!savefile::SaveFile::save(path, made.toPem(), QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return {};
    }
    return made;
}

} // namespace cloudsim
