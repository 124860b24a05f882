#pragma once

#include "app/LaunchOptions.h"

#include <QObject>
#include <QString>
#include <QtDBus/QDBusContext>

#include <functional>

// One kivoSSO per desktop session, through the D-Bus session bus:
//   service   example.kivocloud.kivoSSO
//   object    /example/kivocloud/kivoSSO
//   interface example.kivocloud.kivoSSO
//   method    Activate(s domain, b signIn): raises the window; a non-empty domain is selected (one the
//             deployment does not know only after the user agreed to add it); signIn opens the sign-in dialog. An
//             invalid domain gets the error example.kivocloud.kivoSSO.Error.InvalidDomain and changes nothing.
namespace SingleInstance {

inline constexpr const char* kService = "example.kivocloud.kivoSSO";
inline constexpr const char* kPath = "/example/kivocloud/kivoSSO";
inline constexpr const char* kInterface = "example.kivocloud.kivoSSO";

enum class Role {
    Primary, // this process owns the name and serves the interface
    Handed, // a running instance took the options; this launch is done
    StandAlone, // no session bus (or it failed): run without the name, as before
};

using Apply = std::function<void(const LaunchOptions&)>;

// Claims the name for this process, or hands `options` to the process that holds it. Needs the application
// object. `apply` runs on the GUI thread for every later launch while the process lives. `error` gets a line
// for standard error when a hand-over was refused.
Role claimOrHandOver(const LaunchOptions& options, Apply apply, QString* error = nullptr);

} // namespace SingleInstance

// The exported object; public only for moc.
class SingleInstanceService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "example.kivocloud.kivoSSO")
public:
    explicit SingleInstanceService(SingleInstance::Apply apply, QObject* parent = nullptr);

public Q_SLOTS:
    Q_SCRIPTABLE void Activate(const QString& domain, bool signIn);

private:
    SingleInstance::Apply mApply;
};
