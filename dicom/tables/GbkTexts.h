#pragma once
// The library's Chinese texts, as the table-definition language and the application
// server write them: GBK (code page 936) bytes, escaped so that no editor re-encodes them.
// The UTF-8 form of each stands in its comment.

namespace vistrel {

// The model's table group: "数据表"
inline constexpr char GbkTableGroupName[] = "\xCA\xFD\xBE\xDD\xB1\xED";
// The model's task group: "任务"
inline constexpr char GbkTaskGroupName[] = "\xC8\xCE\xCE\xF1";
// A table's PLUGIN when the script names none: "普通"
inline constexpr char GbkDefaultPlugin[] = "\xC6\xD5\xCD\xA8";
// The group of the master table's key fields: "主表主健"
inline constexpr char GbkMasterKeyGroup[] = "\xD6\xF7\xB1\xED\xD6\xF7\xBD\xA1";
// Closing brace and comment of a view group, before its name and "*)": "}(*VIEW组："
inline constexpr char GbkViewGroupClose[] = "}(*VIEW\xD7\xE9\xA3\xBA";
// Closing brace and comment of the last task group: "}(*任务组："
inline constexpr char GbkTaskGroupClose[] = "}(*\xC8\xCE\xCE\xF1\xD7\xE9\xA3\xBA";
// Closing brace and comment of a task: "}(*任务"
inline constexpr char GbkTaskClose[] = "}(*\xC8\xCE\xCE\xF1";
// Object name of the server's image index: "图像索引"
inline constexpr char GbkImageIndexTable[] = "\xCD\xBC\xCF\xF1\xCB\xF7\xD2\xFD";
// An image the server no longer has, before its SOP Instance UID: "调入图像失败,图像已被转换、备份或删除==图像号:"
inline constexpr char GbkImageGoneText[] = "\xB5\xF7\xC8\xEB\xCD\xBC\xCF\xF1\xCA\xA7\xB0\xDC,\xCD\xBC\xCF\xF1\xD2\xD1\xB1\xBB\xD7\xAA\xBB\xBB\xA1\xA2\xB1\xB8\xB7\xDD\xBB\xF2\xC9\xBE\xB3\xFD==\xCD\xBC\xCF\xF1\xBA\xC5:";

// The definition scripts of the local study cache's two index tables, line by line.
inline constexpr const char* GbkStudiesCacheScript[] = {
    "TABLEGROUP \xC4\xDA\xB2\xBF{TABLE \xCD\xBC\xCF\xF1\xB5\xA5( STUDIES){",  // TABLEGROUP 内部{TABLE 图像单( STUDIES){
    "    PLUGIN IS \xC6\xD5\xCD\xA8",  // PLUGIN IS 普通
    "    AUTOCREATE",
    "    DATABASE IS PACS FETCH = 3000",
    "    USERGROUP {",
    "      \xBF\xAA\xB7\xA2\xD7\xE9 TO ALL;",  // 开发组 TO ALL;
    "    }",
    "    REPORT {",
    "    }",
    "    GROUP \xC4\xAC\xC8\xCF{",  // GROUP 默认{
    "      STUDYUID CHAR( 80 )",
    "        NOT NULL",
    "        PROMPT \"\xCD\xBC\xCF\xF1\xBA\xC5\"",  // PROMPT "图像号"
    "        WIDTHINGRID 0",
    "        WIDTHINDIALOG 0",
    "      ,",
    "      P_ENAME CHAR( 32 )",
    "        PROMPT \"\xD0\xD5\xC3\xFB\"",  // PROMPT "姓名"
    "        WIDTHINGRID 10",
    "        WIDTHINDIALOG 10",
    "      ,",
    "      P_SEX CHAR( 4 )",
    "       PROMPT \"\xD0\xD4\xB1\xF0\"",  // PROMPT "性别"
    "      ,",
    "      P_PID CHAR( 80 )",
    "        PROMPT \"\xBC\xEC\xB2\xE9\xBA\xC5\"",  // PROMPT "检查号"
    "        WIDTHINGRID 8",
    "        WIDTHINDIALOG 8",
    "      ,",
    "      STUDYID CHAR( 20 )",
    "        PROMPT \"\xBC\xEC\xB2\xE9\xBA\xC5\"",  // PROMPT "检查号"
    "        WIDTHINGRID 4",
    "        WIDTHINDIALOG 4",
    "      ,",
    "      STUDIES_IMAGE_TYPE CHAR( 4 )",
    "        PROMPT \"\xCD\xBC\xCF\xF1\xC0\xE0\xD0\xCD\"",  // PROMPT "图像类型"
    "    ,",
    "      STUDIESDATE DATE",
    "        PROMPT \"\xBC\xEC\xB2\xE9\xC8\xD5\xC6\xDA\"",  // PROMPT "检查日期"
    "    ,",
    "      LOADDATE TIMESTAMP",
    "        PROMPT \"\xB5\xF7\xD3\xC3\xC8\xD5\xC6\xDA\" ASC",  // PROMPT "调用日期" ASC
    "    }",
    "    PRIMARY KEY ( STUDYUID )",
    "  }}",
};
inline constexpr const char* GbkImagesCacheScript[] = {
    "TABLEGROUP \xC4\xDA\xB2\xBF{TABLE \xCD\xBC\xCF\xF1\xCB\xF7\xD2\xFD( IMAGES){",  // TABLEGROUP 内部{TABLE 图像索引( IMAGES){
    "  PLUGIN IS \xC6\xD5\xCD\xA8",  // PLUGIN IS 普通
    "  AUTOCREATE",
    "  DATABASE IS PACS FETCH = 0",
    "  USERGROUP {",
    "    \xBF\xAA\xB7\xA2\xD7\xE9 TO ALL;",  // 开发组 TO ALL;
    "  }",
    "  REPORT {",
    "  }",
    "  GROUP \xC4\xAC\xC8\xCF{",  // GROUP 默认{
    "    STUDYUID CHAR( 80 )",
    "      NOT NULL",
    "      PROMPT \"STUDYUID\"",
    "      ASC",
    "    ,",
    "    SERIESUID CHAR( 80 )",
    "      NOT NULL",
    "      PROMPT \"SERIESUID\"",
    "      ASC",
    "    ,",
    "    INSTANCEUID CHAR( 80 )",
    "      NOT NULL",
    "      PROMPT \"INSTANCEUID\"",
    "    ,",
    "    IMGNO INTEGER",
    "      NOT NULL",
    "      PROMPT \"IMGNO\"",
    "      ASC",
    "    ,",
    "    IMAGETYPE CHAR( 4 )",
    "      PROMPT \"modility\"",
    "    ,",
    "    IMAGEDATE DATE",
    "      PROMPT \"IMAGEDATE\"",
    "    ,",
    "    STUDIESDATE DATE",
    "      PROMPT \"STUDIESDATE\"",
    "    ,",
    "    LAST_UPDATE_TIME TIMESTAMP",
    "      PROMPT \"\xD7\xEE\xBD\xFC\xD0\xDE\xB8\xC4\xCA\xB1\xBC\xE4\"",  // PROMPT "最近修改时间"
    "    ,",
    "    IMAGESIZE INTEGER",
    "      PROMPT \"\xCD\xBC\xCF\xF1\xB4\xF3\xD0\xA1\"",  // PROMPT "图像大小"
    "    ,",
    "    TOBESAVE INTEGER",
    "      PROMPT \"\xB1\xA3\xB4\xE6\"",  // PROMPT "保存"
    "  }",
    "  PRIMARY KEY ( INSTANCEUID )",
    "}}",
};

} // namespace vistrel
