#pragma once
// A fixture for the completion pass: a master set whose Root directories lie
// in a temporary tree, staged as the configuration store stages it.

#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "cf_config_bundle.pb.h"
#include "tests/config/root_tree.h"
#include "vadodor/config/build_active_set.h"
#include "vadodor/config/complete_config.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/installation.h"
#include "vadodor/config/journal.h"

class completion_test_t : public testing::Test
{
protected:
    completion_test_t() { tree_.fill(*master_.bundle().mutable_root()); }

    // A file in the tree, created empty.
    std::string file(const std::string& name) const
    {
        const std::string path = tree_.path(name);
        std::ofstream{path};
        return path;
    }

    // Build, installation and completion, as a staging does.
    std::shared_ptr<cf_config_set_t> stage()
    {
        const auto built = cf_build_active_set(master_, false, journal_);
        installation_.build(built->bundle());
        return cf_complete_config(*built, installation_, journal_);
    }

    root_tree_t tree_;
    cf_config_set_t master_;
    cf_journal_t journal_;
    cf_installation_t installation_;
};
