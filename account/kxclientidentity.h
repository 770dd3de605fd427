#pragma once

#include <QByteArray>
#include <QString>

// The id that names this installation of the program to the cloud (velmora::SetClientId, header
// X-Velmora-Client). The cloud remembers which programs signed in to an account with its right
// password, and lets such a program sign in while wrong passwords of others hold the account; one
// id per installation keeps the program "known" across its restarts (a random id per process never
// was). One per installation rather than per account: it is sent at the sign-in, before the cloud
// names the account, and the cloud keeps what it knows per account and id, so an account signed in
// on this installation for the first time is a new program to that account either way.
//
// The id is a secret of the installation: 24 random bytes as 48 lower-case hexadecimal digits, in
// the file "clientId" of the given folder (the program's conf folder, 0700), readable by the user
// alone (0600), never logged. It is made once: written whole to a file of its own and linked into
// place, which never replaces what stands there, so a file there is never torn and two starts at
// once agree on one id. What stands there is read without following a symbolic link.
class KxClientIdentity {
public:
    KxClientIdentity() = delete;

    static QString fileName() { return QStringLiteral("clientId"); }

    // The id kept in folder, made and kept first when the folder holds none. Empty, with the
    // reason in *error (which never holds the id), when none can be had: a symbolic link, a file
    // of another user, of another kind or of another content stands there (it is left as it is),
    // or the folder is missing, another user's, open to others, or cannot be written. A file found
    // readable by others is narrowed to 0600. Any thread; no Qt application object needed.
    static QByteArray loadOrCreate(const QString& folder, QString* error = nullptr);

    // Whether the bytes have the form of an id made here.
    static bool isIdForm(const QByteArray& id);
};
