#include "ScoreStore.h"

#include "PostgresStore.h"
#include "SqliteStore.h"

namespace zserver {

std::unique_ptr<ScoreStore> openStore(const std::string& urlOrPath, StoreSettings settings) {
    if (urlOrPath.rfind("postgresql://", 0) == 0 || urlOrPath.rfind("postgres://", 0) == 0)
        return std::make_unique<PostgresStore>(urlOrPath, settings);
    return std::make_unique<SqliteStore>(urlOrPath, settings);
}

} // namespace zserver
