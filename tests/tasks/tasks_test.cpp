#include "tasks/tasks.hpp"

#include <gtest/gtest.h>

#include "support/fake_api.hpp"

namespace quorvin {
namespace {

using testing::FakeApi;

TEST(ListProjects, KeepsServerOrderAndTakesIdAndNameAsTheyAre) {
    FakeApi api;
    api.http->answer(200, R"([{"id":" p1 ","name":"  Web "},{"name":"no id"},{"id":7},
                             {"id":"p2","name":12},{"id":"p3","name":""},"x",
                             {"id":"p4"}])");
    const auto projects = cmd_list_projects(api.services());
    ASSERT_TRUE(projects) << projects.error().message();
    EXPECT_EQ(projects->dump(), Json::parse(R"j([{"id":" p1 ","name":"  Web "},
        {"id":"p2","name":"(unnamed)"},{"id":"p3","name":""},{"id":"p4","name":"(unnamed)"}])j")
                                    .dump());
    EXPECT_EQ(api.http->requests().at(0).url, "https://api.quorvin.test/api/projects");
}

TEST(ListProjects, AnythingButAListIsEmptyAndErrorsPassThrough) {
    FakeApi api;
    api.http->answer(200, R"({"items":[{"id":"p1"}]})").answer(404, "{}");
    EXPECT_EQ(cmd_list_projects(api.services()), Json::array());
    EXPECT_EQ(cmd_list_projects(api.services()).error().message(), "HTTP 404 on GET /projects");
}

TEST(TaskFromJson, TrimsAndFillsEachField) {
    const struct {
        const char* element;
        const char* task;  // nullptr: skipped
    } cases[] = {
        {R"({"id":" t1 ","projectId":" p1","name":" Design ","description":"  d ",
             "status":" in_progress ","updatedAt":" 2026-01-01T00:00:00Z "})",
         R"({"id":"t1","project_id":"p1","name":"Design","description":"d",
             "status":"in_progress","updated_at":"2026-01-01T00:00:00Z"})"},
        {R"({"id":"t2","projectId":"camel","project_id":"snake","updated_at":"u"})",
         R"j({"id":"t2","project_id":"camel","name":"(unnamed)","description":null,
             "status":"todo","updated_at":"u"})j"},
        {R"({"id":"t3","projectId":"  ","project_id":"snake","name":" ","status":"",
             "description":" ","updatedAt":3})",
         R"j({"id":"t3","project_id":"snake","name":"(unnamed)","description":null,
             "status":"todo","updated_at":null})j"},
        {R"({"id":"   "})", nullptr},
        {R"({"id":5,"name":"x"})", nullptr},
        {R"({"name":"x"})", nullptr},
        {R"("t1")", nullptr},
    };
    for (const auto& c : cases) {
        const auto task = task_from_json(Json::parse(c.element));
        if (!c.task) {
            EXPECT_FALSE(task) << c.element;
        } else {
            ASSERT_TRUE(task) << c.element;
            EXPECT_EQ(task->dump(), Json::parse(c.task).dump()) << c.element;
        }
    }
}

TEST(ListTasks, InsertsTheProjectIdAndDropsUnusableElements) {
    FakeApi api;
    api.http->answer(200, R"([{"id":"t1"},{"id":""},{"id":"t2","status":"done"}])")
        .answer(200, R"({"id":"t1"})");
    const auto tasks = cmd_list_tasks("p-1", api.services());
    ASSERT_TRUE(tasks) << tasks.error().message();
    ASSERT_EQ(tasks->size(), 2u);
    EXPECT_EQ((*tasks)[0]["status"], "todo");
    EXPECT_EQ((*tasks)[1]["id"], "t2");
    EXPECT_EQ(api.http->requests().at(0).url, "https://api.quorvin.test/api/projects/p-1/tasks");
    EXPECT_EQ(cmd_list_tasks("p-1", api.services()), Json::array());
}

TEST(ListTasks, AnIdCannotReachAnotherRoute) {
    FakeApi api;
    api.http->answer(500, "");
    EXPECT_EQ(cmd_list_tasks("../../me?x", api.services()).error().message(),
              "HTTP 500 on GET /projects/..%2F..%2Fme%3Fx/tasks");
    EXPECT_EQ(api.http->requests().at(0).url,
              "https://api.quorvin.test/api/projects/..%2F..%2Fme%3Fx/tasks");
}

TEST(CreateTask, ChecksNameAndStatusBeforeAnyRequest) {
    const struct {
        std::string name;
        const char* status;
        const char* error;
    } cases[] = {
        {"", "todo", "a task needs a name"},
        {" \t\u00a0 ", "todo", "a task needs a name"},
        {std::string(501, 'x'), "todo", "that name is too long"},
        // 501 characters of two bytes each.
        {[] {
             std::string s;
             for (int i = 0; i < 501; ++i)
                 s += "é";
             return s;
         }(),
         "todo", "that name is too long"},
        {"Design", " doing ", "unsupported status:  doing "},
        {"Design", "", "unsupported status: "},
    };
    for (const auto& c : cases) {
        FakeApi api;
        api.credentials_error = Error("must not be asked");
        const auto task = cmd_create_task("p1", c.name, std::nullopt, c.status, api.services());
        ASSERT_FALSE(task);
        EXPECT_EQ(task.error().message(), c.error);
        EXPECT_EQ(api.http->request_count(), 0u);
    }
}

TEST(CreateTask, PostsTheNormalisedValuesAndAnswersTheTask) {
    FakeApi api;
    api.http->answer(201, R"({"id":"t9","projectId":"p1","name":"Design","status":"in_progress"})");
    const std::string name_500(500, 'n');
    const auto task =
        cmd_create_task("p1", "  " + name_500 + " ", "  notes ", " In_Progress ", api.services());
    ASSERT_TRUE(task) << task.error().message();
    EXPECT_EQ((*task)["id"], "t9");
    EXPECT_EQ((*task)["status"], "in_progress");

    const auto request = api.http->requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://api.quorvin.test/api/projects/p1/tasks");
    EXPECT_EQ(request.body,
              R"({"name":")" + name_500 + R"(","status":"in_progress","description":"notes"})");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_EQ(request.header("x-workspace-id"), api.context.workspace_id);
    EXPECT_EQ(request.timeout, std::chrono::seconds(10));
    EXPECT_EQ(api.new_client_timeouts.at(0), std::chrono::seconds(10));
}

TEST(CreateTask, BlankOrAbsentDescriptionIsLeftOut) {
    for (const std::optional<std::string>& description :
         {std::optional<std::string>(), std::optional<std::string>("  ")}) {
        FakeApi api;
        api.http->answer(200, R"({"id":"t1"})");
        ASSERT_TRUE(cmd_create_task("p1", "A", description, "DONE", api.services()));
        EXPECT_EQ(api.http->requests().at(0).body, R"({"name":"A","status":"done"})");
    }
}

TEST(CreateTask, RefusalsBecomeShortMessages) {
    const std::string long_detail(400, 'd');
    const struct {
        int status;
        std::string body;
        std::string error;
    } cases[] = {
        {409, R"({"detail":"  Project is archived  "})", "Project is archived"},
        {409, "", "this project is archived — restore it or pick another"},
        {403, R"({"detail":" ","title":"","message":"Members only"})", "Members only"},
        {403, R"({"detail":7})", "you are not allowed to create tasks in this project"},
        {404, R"({"title":"No such project"})", "No such project"},
        {404, "<html>", "project not found for this workspace"},
        {422, R"(["detail"])", "the server refused these values"},
        {422, R"({"detail":")" + long_detail + R"("})", std::string(300, 'd')},
        {500, "Internal Server Error", "HTTP 500 on POST /projects/p1/tasks"},
        {503, R"({"message":" down for maintenance "})",
         "HTTP 503 on POST /projects/p1/tasks: down for maintenance"},
        {401, R"({"detail":"bad token"})", "HTTP 401 on POST /projects/p1/tasks: bad token"},
    };
    for (const auto& c : cases) {
        FakeApi api;
        api.http->answer(c.status, c.body);
        const auto task = cmd_create_task("p1", "A", std::nullopt, "todo", api.services());
        ASSERT_FALSE(task) << c.status;
        EXPECT_EQ(task.error().message(), c.error) << c.status << " " << c.body;
        EXPECT_EQ(http_status_of(task.error()), c.status);
    }
}

TEST(CreateTask, AcceptedButUnusableAnswers) {
    const struct {
        std::function<void(testing::FakeHttp&)> script;
        std::string error;
    } cases[] = {
        {[](auto& h) { h.answer(201, "{}"); },
         "the server accepted the task but returned no row (/projects/p1/tasks)"},
        {[](auto& h) { h.answer(201, R"([{"id":"t1"}])"); },
         "the server accepted the task but returned no row (/projects/p1/tasks)"},
        {[](auto& h) { h.answer(201, "created"); },
         "unreadable response from POST /projects/p1/tasks: parse error at line 1, column 1: "
         "syntax error while parsing value - invalid literal; last read: 'c'"},
        {[](auto& h) { h.answer_cut(201, R"({"id":)", "transfer closed"); },
         "unreadable response from POST /projects/p1/tasks: transfer closed"},
        {[](auto& h) { h.no_answer("Connection refused"); },
         "network error on POST /projects/p1/tasks: Connection refused"},
    };
    for (const auto& c : cases) {
        FakeApi api;
        c.script(*api.http);
        const auto task = cmd_create_task("p1", "A", std::nullopt, "todo", api.services());
        ASSERT_FALSE(task);
        EXPECT_EQ(task.error().message(), c.error);
    }
}

TEST(CreateTask, UnpairedAgentSendsNothing) {
    FakeApi api;
    api.credentials_error = Error("agent not paired (no workspace_id in settings)");
    EXPECT_EQ(cmd_create_task("p1", "A", std::nullopt, "todo", api.services()).error().message(),
              "agent not paired (no workspace_id in settings)");
    EXPECT_EQ(api.http->request_count(), 0u);
}

}  // namespace
}  // namespace quorvin
