#pragma once
// The web console's task: its configuration and info; the suite's
// application infos and statistics; the option trees of the whole
// configuration with the right to change them (the console acts with a
// user's rights when it passes that user's token); the logins of its users
// and their tokens, with its refused logins counted rather than logged while
// they repeat (the console relays what its web users type); updates; and the file checker's, network checker's and
// cloud sockets.

#include <string>

#include "common/log.h"
#include "vadodor/repeat_log.h"
#include "vadodor/tasks/auth.h"
#include "vadodor/tasks/get_fcheck.h"
#include "vadodor/tasks/get_lexmap.h"
#include "vadodor/tasks/pair_task.h"
#include "vadodor/tasks/set_lexmap.h"
#include "vadodor/tasks/subscribe_to_appinfo.h"
#include "vadodor/tasks/subscribe_to_lexmap.h"
#include "vadodor/tasks/subscribe_to_stat.h"
#include "vadodor/tasks/subscribe_to_update.h"
#include "vadodor_httpd_ipc.pb.h"

class cf_httpd_task_t
    : public cf_pair_task_t<cf_httpd_task_t, ox::HTTPD2VadodorMessage, ox::Vadodor2HTTPDMessage> {
public:
    // Logs `line` (which names the task) at `level`, unless a line of the same
    // `reason` was logged lately: then it is only counted. Called by the
    // login command.
    void log_repeated(cf_log_t::level_t level, const std::string& line, const std::string& reason);

private:
    friend cf_shared_task_t<cf_httpd_task_t>;
    explicit cf_httpd_task_t(cf_inventory_t& inventory);

    void handle(ox::HTTPD2VadodorMessage& message) override;

    cf_repeat_log_t refusals_;
    cf_auth_t<cf_httpd_task_t> auth_;
    cf_subscribe_to_appinfo_t<cf_httpd_task_t> subscribe_to_appinfo_;
    cf_subscribe_to_lexmap_t<cf_httpd_task_t> subscribe_to_lexmap_;
    cf_subscribe_to_stat_t<cf_httpd_task_t> subscribe_to_stat_;
    cf_subscribe_to_update_t<cf_httpd_task_t> subscribe_to_update_;
};
