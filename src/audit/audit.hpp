#pragma once
// Placeholder until the audit log lands.
