#include "ScoreStore.h"

#include "PostgresStore.h"
#include "SqliteStore.h"

namespace zserver {

std::unique_ptr<ScoreStore> openStore(const std::string& urlOrPath) {
    if (urlOrPath.rfind("postgresql://", 0) == 0 || urlOrPath.rfind("postgres://", 0) == 0)
        return std::make_unique<PostgresStore>(urlOrPath);
    return std::make_unique<SqliteStore>(urlOrPath);
}

} // namespace zserver
