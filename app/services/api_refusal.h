#pragma once

#include <QVariantMap>

#include "services/api_service.h"

// A refused reply whose body says more than its sentence: the fields beside "message" that tell
// the caller what it can do next (an address that awaits its verification code, for one).
class ApiRefusal : public ApiException {
public:
    ApiRefusal(QString text, int status, bool fromServer, QVariantMap reply)
        : ApiException(std::move(text), status, fromServer), m_reply(std::move(reply)) {}
    const QVariantMap& reply() const { return m_reply; }

private:
    QVariantMap m_reply;
};
