/*
 * Pins down two steps taken when a service did not end as hoped: interrupted_task_summary turns a
 * loosely typed projects list into InterruptedTask values, and a LastExitRecord holding such
 * values becomes JSON text on disk. The summary tests pass in parsed JSON with odd shapes. The
 * record tests compare whole strings, so key order, the two-space indent and the lack of a final
 * newline are all part of the contract.
 */
#include "lifecycle/last_exit.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace tessoric {
namespace {

using nlohmann::json;

TEST(InterruptedTaskSummary, SkipsOnlyConfirmedAndPausedEntries)
{
    // Six entries go in and five come out, in input order. Only p1 has both closure "confirmed"
    // and a boolean true for paused; p3 fails on paused, p4 on closure, and p5 because its paused
    // is the text "true".
    auto projects = json::parse(R"([
        {"project_id": "p1", "conversation_id": "c1", "error_code": null, "closure": "confirmed", "paused": true},
        {"project_id": "p2", "conversation_id": 7, "error_code": {"k": [1]}},
        {"project_id": "p3", "closure": "confirmed", "paused": false},
        {"project_id": "p4", "closure": "open", "paused": true},
        "bare",
        {"project_id": "p5", "closure": "confirmed", "paused": "true"}
    ])");
    auto tasks = interrupted_task_summary(projects);
    ASSERT_EQ(tasks.size(), 5u);
    EXPECT_EQ(tasks[0].project_id, "p2");
    // Identifiers and error codes are passed on as raw JSON, so a number or an object survives
    // unchanged.
    EXPECT_EQ(tasks[0].conversation_id, 7);
    EXPECT_EQ(tasks[0].error_code, json::parse(R"({"k": [1]})"));
    EXPECT_EQ(tasks[1].project_id, "p3");
    EXPECT_TRUE(tasks[1].conversation_id.is_null());
    EXPECT_EQ(tasks[2].project_id, "p4");
    EXPECT_TRUE(tasks[3].project_id.is_null()); // a bare string gives all-null
    EXPECT_EQ(tasks[4].project_id, "p5");
}

TEST(InterruptedTaskSummary, NonArrayGivesEmptyList)
{
    for (auto const& value : {json(nullptr), json::object(), json("x")}) {
        EXPECT_TRUE(interrupted_task_summary(value).empty());
    }
}

TEST(LastExitRecord, ExactBytesForcedWithoutTasks)
{
    LastExitRecord record{true, "svc-1", {}};
    EXPECT_EQ(serialize_last_exit_record(record),
              "{\n"
              "  \"forced\": true,\n"
              "  \"message\": \"桌面拥有的服务未完整确认正常退出；请重新打开后核对中断任务。\",\n"
              "  \"service_id\": \"svc-1\",\n"
              "  \"unconfirmed\": []\n"
              "}");
}

TEST(LastExitRecord, ExactBytesWithTasksWrittenAtomically)
{
    test::TempDir dir;
    LastExitRecord record{false, "svc-2", {InterruptedTask{"会话", nullptr, "p2"}}};
    // An older file is already in place, so the write has to replace it.
    test::write_text(dir / "desktop-last-exit.json", "older record");
    ASSERT_TRUE(write_last_exit_record(dir.path(), record));
    EXPECT_EQ(test::read_text(dir / "desktop-last-exit.json"),
              "{\n"
              "  \"forced\": false,\n"
              "  \"message\": \"桌面拥有的服务未完整确认正常退出；请重新打开后核对中断任务。\",\n"
              "  \"service_id\": \"svc-2\",\n"
              "  \"unconfirmed\": [\n"
              "    {\n"
              "      \"conversation_id\": \"会话\",\n"
              "      \"error_code\": null,\n"
              "      \"project_id\": \"p2\"\n"
              "    }\n"
              "  ]\n"
              "}");
    // One entry means that no temporary file stayed behind after the write.
    std::size_t entries = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

} // namespace
} // namespace tessoric
