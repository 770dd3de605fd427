/*
 * Seals passwords with libsodium's secretbox under a random key kept in a file of the current
 * user, and opens them again. protect() reads the key and creates it on first use, while
 * unprotect() only reads it. The sealed text is Base64 over the nonce followed by the
 * authenticated ciphertext, so it carries all that is needed except the key. Every failure comes
 * back as an empty string, the same result as for empty input, so callers cannot tell the causes
 * apart.
 */
#include "account/kxpasswordprotector.h"

#include "core/kxfilehandle.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kKeyBytes = crypto_secretbox_KEYBYTES;

// Wipes the key copy on every way out of a protect or unprotect call.
class KeyBuffer {
public:
    // sodium_memzero is used because a plain memset on a dying object may be optimised away.
    ~KeyBuffer() { sodium_memzero(bytes, sizeof bytes); }
    unsigned char bytes[kKeyBytes];
};

bool sodiumReady()
{
    // sodium_init returns 0 the first time, 1 when already initialised and -1 on failure. The
    // result is kept, so a failure lasts until the process ends.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool writeAll(int fd, const unsigned char* data, size_t size)
{
    while (size > 0) {
        // write may take only part of the data, so the loop moves on by what was written; an
        // interruption by a signal is retried, not treated as an error.
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}
} // namespace

KxPasswordProtector::KxPasswordProtector(const QString& keyFile)
    : m_keyFile(keyFile.isEmpty() ? defaultKeyFile() : keyFile)
{
}

QString KxPasswordProtector::defaultKeyFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
        + QStringLiteral("/password.key");
}

bool KxPasswordProtector::readKey(unsigned char* key) const
{
    const QByteArray path = QFile::encodeName(m_keyFile);
    // O_NOFOLLOW refuses a symbolic link as the key file, and O_CLOEXEC keeps the descriptor out
    // of programs started later.
    KxFileHandle fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0)
        return false;
    struct stat info { };
    // A key that others may read or replace protects nothing.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0 || info.st_size != kKeyBytes)
        return false;
    size_t done = 0;
    while (done < size_t(kKeyBytes)) {
        const ssize_t got = ::read(fd.get(), key + done, size_t(kKeyBytes) - done);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended early, for instance because it was shortened after the size
        // check; a partial key is never reported as read.
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

bool KxPasswordProtector::createKey(unsigned char* key) const
{
    QDir().mkpath(QFileInfo(m_keyFile).absolutePath());
    // The key is written completely into a private file first and then linked under its name, which
    // fails when the name exists: a second process never reads half a key, and never replaces one.
    const QByteArray finalPath = QFile::encodeName(m_keyFile);
    // The temporary file lies beside the final one because a hard link cannot cross file systems,
    // and the random suffix keeps processes from choosing the same name.
    const QByteArray tempPath = finalPath + '.' + QUuid::createUuid().toByteArray(QUuid::Id128);
    {
        // Mode 0600 matters beyond this call: readKey refuses a file with any group or other
        // permission, so 0640 would make the new key unusable.
        KxFileHandle fd(
            ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.get() < 0)
            return false;
        randombytes_buf(key, kKeyBytes);
        // The data is forced to disk before the name is linked, so a crash should not leave the
        // final name on an incomplete key.
        if (!writeAll(fd.get(), key, kKeyBytes) || ::fsync(fd.get()) != 0) {
            ::unlink(tempPath.constData());
            return false;
        }
    }
    const int linked = ::link(tempPath.constData(), finalPath.constData());
    // Saved at once, because the unlink below may overwrite errno.
    const int linkError = errno;
    ::unlink(tempPath.constData());
    if (linked == 0)
        return true;
    // Another process made the key first: use its key.
    return linkError == EEXIST && readKey(key);
}

QString KxPasswordProtector::protect(const QString& password) const
{
    if (password.isEmpty() || !sodiumReady())
        return QString();
    KeyBuffer key;
    if (!readKey(key.bytes) && !createKey(key.bytes))
        return QString();

    const QByteArray plain = password.toUtf8();
    // Room for the nonce, the authentication tag and the ciphertext, which is as long as the UTF-8
    // text: 10 bytes become 24 + 16 + 10 = 50, or 68 Base64 characters.
    QByteArray sealed(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // Each call needs a new nonce, as repeating one under the same key would reveal relations
    // between the texts. Sealing a password twice therefore gives different results, and sealed
    // texts cannot be compared for equality.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    if (crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
            reinterpret_cast<const unsigned char*>(plain.constData()), size_t(plain.size()), nonce, key.bytes)
        != 0)
        return QString();
    return QString::fromLatin1(sealed.toBase64());
}

QString KxPasswordProtector::unprotect(const QString& sealedText) const
{
    if (sealedText.isEmpty() || !sodiumReady())
        return QString();
    const auto decoded
        = QByteArray::fromBase64Encoding(sealedText.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Anything shorter than nonce and tag is rejected here, since the unsigned subtractions below
    // would wrap around to huge sizes.
    if (!decoded || decoded.decoded.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return QString();
    KeyBuffer key;
    // No key is created here: a new one could not open text sealed under another.
    if (!readKey(key.bytes))
        return QString();

    const QByteArray& sealed = decoded.decoded;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    const size_t boxSize = size_t(sealed.size()) - crypto_secretbox_NONCEBYTES;
    QByteArray plain(int(boxSize - crypto_secretbox_MACBYTES), '\0');
    // The tag is checked before anything is decrypted, so altered text or a different key gives an
    // empty result, not garbage.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
            nonce + crypto_secretbox_NONCEBYTES, boxSize, nonce, key.bytes)
        != 0)
        return QString();
    const QString password = QString::fromUtf8(plain);
    // fromUtf8 has made its own copy by now, so the decrypted bytes can be wiped without affecting
    // the result.
    sodium_memzero(plain.data(), size_t(plain.size()));
    return password;
}
