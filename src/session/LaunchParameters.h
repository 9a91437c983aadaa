#pragma once

#include "StepRunner.h"

#include <QString>

namespace oc {

// The eight values of the suite's launch string "@Key=value;@Key=value;...".
struct LaunchValues {
    QString extraParameter; // @ParametroAdicional
    QString menu;           // @Menu
    QString server;         // @Server
    QString database;       // @DbName
    QString user;           // @Usuario
    QString password;       // @Password
    QString loggedUser;     // @UsuarioLogeado
    QString cashRegister;   // @Caja
};

// The keys, in the order they are always cut.
extern const char* const LaunchKeys[8];

// Cuts the value of one key out of the launch string, each step under the runner (positions are
// 16-bit: a key found past 32,767 or a longer value raises overflow). `value` keeps what the steps
// managed to set: empty when the key is missing or has no ';' after it.
void cutLaunchValue(StepRunner& runner, const QString& launch, const QString& key, QString& value);

// Cuts all eight values, in order, under the runner. Returns false when the runner gave up (an
// overflow); the values not yet cut keep what they held (empty in a new LaunchValues).
bool cutLaunchValues(StepRunner& runner, const QString& launch, LaunchValues& values);

// The part after the first "/", or the whole text when it has none.
QString TextAfterSlash(const QString& text);

} // namespace oc
