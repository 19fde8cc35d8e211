/*
 * A command template for a client reporting its own application info. It first checks the report's
 * shape. It then checks that a peer without privilege names its own pid and uid, and that any
 * extension matches what the token or application allows. Only then does it publish the info and
 * remember the (app, pid) pair. Every failed check throws through `refuse`, so a refused report
 * publishes and records nothing. The destructor reports each remembered pair terminated with
 * EC_LINK_DISCONNECTED.
 */
#pragma once
// MY_APPINFO_NOTIFICATION: a client reports its own application info into the
// application-info hub. Every client so reported is reported terminated (code
// 6) when the command ends with its connection. A refused report ends the link
// unanswered.

#include <set>
#include <utility>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

#include "application.pb.h"
#include "generic_appinfo.pb.h"
#include "vadodor/appinfo_hub.h"
#include "vadodor/tasks/ipc_cmd.h"
#include "vadodor/token_store.h"

template <typename Owner>
class cf_my_appinfo_notification_t : public cf_ipc_cmd_t<Owner> {
public:
    ~cf_my_appinfo_notification_t() override
    {
        // Because `reported_` is a set, a pair reported several times is reported terminated only
        // once.
        for (const auto& [app, pid] : reported_)
            cf_appinfo_hub_t::report_terminated(app, pid, ox::EC_LINK_DISCONNECTED);
    }

    void operator()(Owner* owner, const typename Owner::in_message_t& request, bool) override
    {
        // A report is refused when it lacks appinfo, has pid 0 or no config revision, or carries
        // any switch-on, switch-off or exit time or an exit code.
        if (!is_own_report(*owner, request))
            refuse(ox::EC_PROTOCOL_VIOLATION);
        const ox::AppInfo& info = request.appinfo();
        // The pid and uid come from the socket: a process that is not root
        // speaks for itself only.
        if (!owner->privileged_peer() && !names_the_peer(*owner, info))
            refuse(ox::EC_PERMISSION_DENIED);
        // `allowed_extension` may itself refuse, before anything is published.
        check_extensions(info, allowed_extension(*owner, request));
        owner->inventory().appinfo_hub().publish(info);
        // Recorded only after a successful publish.
        reported_.emplace(info.app(), info.pid());
    }

private:
    [[noreturn]] static void refuse(ox::ErrorCode code)
    {
        cf_throw_ipc_error(code, "MY_APPINFO_NOTIFICATION");
    }

    static bool names_the_peer(const Owner& owner, const ox::AppInfo& info)
    {
        if (info.pid() != owner.peer_pid())
            return false;
        // With the generic_info extension the uid must match the peer as well; without it the pid
        // alone decides.
        return !info.HasExtension(ox::generic_info) || info.GetExtension(ox::generic_info).uid() == owner.peer_uid();
    }

    static bool is_own_report(const Owner&, const typename Owner::in_message_t& request)
    {
        if (!request.has_appinfo())
            return false;
        const ox::AppInfo& info = request.appinfo();
        return info.pid() != 0 && info.has_config_revision() && !info.has_switch_on_time()
            && !info.has_switch_off_time() && !info.has_exit_time() && !info.has_exit_code();
    }

    // The one extension number the info may carry.
    static int allowed_extension(const Owner& owner, const typename Owner::in_message_t& request)
    {
        // The numeric value of the application doubles as the one extension number the info may
        // carry.
        ox::Application app = request.appinfo().app();
        if (request.has_token()) {
            try {
                // With a token, the store's application for it must equal the reported app; a
                // lookup error is turned into its protocol code and refused.
                if (owner.inventory().token_store().application(request.token()) != app)
                    refuse(ox::EC_PERMISSION_DENIED);
            } catch (const boost::system::system_error& error) {
                refuse(cf_proto_code(error.code()));
            }
            return app;
        }
        // Without a token, only these apps may report: Lotus keeps its own extension, while the
        // two GUIs and the command-line tool share APP_GENERIC.
        switch (app) {
        case ox::APP_LOTUS:
            return ox::APP_LOTUS;
        case ox::APP_MAC_GUI:
        case ox::APP_LINUX_GUI:
        case ox::APP_COMMAND_LINE_TOOL:
            return ox::APP_GENERIC;
        default:
            refuse(ox::EC_PERMISSION_DENIED);
        }
    }

    static void check_extensions(const ox::AppInfo& info, int allowed)
    {
        std::vector<const google::protobuf::FieldDescriptor*> fields;
        // ListFields lists only fields that are set, including extensions, so any set extension
        // other than `allowed` refuses the report.
        info.GetReflection()->ListFields(info, &fields);
        for (const auto* field : fields)
            if (field->is_extension() && field->number() != allowed)
                refuse(ox::EC_PERMISSION_DENIED);
    }

    // Pairs of (application, pid) published by this connection.
    std::set<std::pair<ox::Application, int>> reported_;
};
