TABLEGROUP 内部{TABLE 图像单( STUDIES){
    PLUGIN IS 普通
    AUTOCREATE
    DATABASE IS PACS FETCH = 3000
    USERGROUP {
      开发组 TO ALL;
    }
    REPORT {
    }
    GROUP 默认{
      STUDYUID CHAR( 80 )
        NOT NULL
        PROMPT "图像号"
        WIDTHINGRID 0
        WIDTHINDIALOG 0
      ,
      P_ENAME CHAR( 32 )
        PROMPT "姓名"
        WIDTHINGRID 10
        WIDTHINDIALOG 10
      ,
      P_SEX CHAR( 4 )
       PROMPT "性别"
      ,
      P_PID CHAR( 80 )
        PROMPT "检查号"
        WIDTHINGRID 8
        WIDTHINDIALOG 8
      ,
      STUDYID CHAR( 20 )
        PROMPT "检查号"
        WIDTHINGRID 4
        WIDTHINDIALOG 4
      ,
      STUDIES_IMAGE_TYPE CHAR( 4 )
        PROMPT "图像类型"
    ,
      STUDIESDATE DATE
        PROMPT "检查日期"
    ,
      LOADDATE TIMESTAMP
        PROMPT "调用日期" ASC
    }
    PRIMARY KEY ( STUDYUID )
  }}
