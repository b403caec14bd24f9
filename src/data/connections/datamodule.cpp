/*
 * Makes the connection registry once, on the first successful create(), or takes one that exists
 * and then has nothing to make.
 */
#include "data/connections/datamodule.h"

#include "app/appcontext.h"
#include "app/upgraderfiles.h"
#include "data/connections/connectionregistry.h"

#include <exception>

namespace muhe {

DataModule::DataModule(AppContext& context)
    : m_context(context)
{}

DataModule::DataModule(AppContext& context, ConnectionRegistry& existing)
    : m_context(context)
    , m_registry(&existing)
{}

DataModule::~DataModule() = default;

QString DataModule::create()
{
    if (m_registry)
        return QString();
    try {
        m_context.NoUpgradePending = true;
        m_context.computeUpdateAddresses();
        removeUpgraderLeftovers(m_context.UpgraderPath);
        m_owned = std::make_unique<ConnectionRegistry>(m_context);
    } catch (const std::exception& error) {
        return QStringLiteral("创建数据模块失败！详细信息：") + QString::fromUtf8(error.what());
    }
    // Set only after the registry is built, so an exception above leaves created() false and the
    // next create() runs every step again.
    m_registry = m_owned.get();
    m_context.DataModuleCreated = true;
    return QString();
}

} // namespace muhe
