// The command's verbs speak of types, tables and poll order by the names of
// the catalog the collector shares.
#pragma once
#include "catalog/GroupClass.h"
#include "catalog/PollOrder.h"
#include "catalog/TableInfo.h"
#include "catalog/TypeCatalog.h"
#include "catalog/UnitCycle.h"

namespace varnex::cli {
using namespace varnex::catalog;
}  // namespace varnex::cli
