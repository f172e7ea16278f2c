#include "config/app_config.h"

#include "app_config_build.h"

const QString AppConfig::apiUrl = QStringLiteral(GRANIVO_API_URL_VALUE);
