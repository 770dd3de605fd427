#pragma once

#include <QString>

// Keeps the saved password unreadable for anyone but the user who saved it. The password is sealed
// with a secret box (XSalsa20-Poly1305) under a random 32-byte key that lives in "password.key" in
// the per-user config folder; the key file is made on first use, exclusively and readable by its
// owner only. A sealed value is Base64 text of the nonce followed by the box.
class KxPasswordProtector {
public:
    // keyFile empty: the default file in the per-user config folder.
    explicit KxPasswordProtector(const QString& keyFile = QString());

    // Base64 text of the sealed UTF-8 bytes; empty for an empty password and whenever the key cannot
    // be read or made, so that no clear text is ever handed back for storage.
    QString protect(const QString& password) const;

    // The password sealed by protect(); empty when the text is empty, is not Base64, was sealed with
    // another key or was changed. Never creates a key.
    QString unprotect(const QString& sealed) const;

    QString keyFile() const { return m_keyFile; }
    static QString defaultKeyFile();

private:
    bool readKey(unsigned char* key) const;
    bool createKey(unsigned char* key) const;

    QString m_keyFile;
};
