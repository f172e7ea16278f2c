// Returns the reply's list form as it stands, with no typed records.
QVariantList ApiService::list() { return reply.toList(); }
