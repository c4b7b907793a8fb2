import { Icon } from "../components/Icon";
import { Empty, IconButton, PanelHead, Pill } from "../components/common";
import { invokeOperation } from "../core";
import type { Frame } from "../frame";
import type { SkillsMcpState } from "../operations";

function Switch(props: { on: boolean; title: string; disabled?: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={props.on}
      aria-label={props.title}
      title={props.title}
      className={props.on ? "switch on" : "switch"}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      <span />
    </button>
  );
}

export function SkillsView(props: {
  frame: Frame;
  state: SkillsMcpState;
  setState: (state: SkillsMcpState) => void;
  repository: string;
  setRepository: (text: string) => void;
  branch: string;
  setBranch: (text: string) => void;
}) {
  const { frame, state, setState } = props;

  const installGithub = () =>
    frame.runBusy("github-skill", async () => {
      const answer = await invokeOperation("install_skill_github", {
        ...frame.configArgs(),
        repository: props.repository.trim(),
        branch: props.branch.trim() || undefined,
      });
      setState(answer.state);
      frame.showToast(answer.message);
    });
  const installZip = () =>
    frame.upload("zip", "install-zip", async (bytes, file) => {
      const answer = await invokeOperation("install_skill_zip", { ...frame.configArgs(), fileName: file.name, bytes });
      setState(answer.state);
      frame.showToast(answer.message);
    });
  const importExisting = () =>
    frame.runBusy("import-skills", async () => {
      const answer = await invokeOperation("import_existing_skills_mcp", frame.configArgs());
      setState(answer);
      frame.showToast(answer.message || "导入完成");
    });
  const checkUpdates = () =>
    frame.runBusy("check-skills", async () => {
      const answer = await invokeOperation("check_skill_updates", frame.configArgs());
      setState(answer);
      const errors = answer.errors ?? [];
      frame.showToast(errors.length > 0 ? `${errors.length} 项检查失败` : "更新检查完成");
    });
  const toggleSkill = (id: string, enabled: boolean) =>
    frame.runBusy(`skill-${id}`, async () => {
      setState(await invokeOperation("toggle_codex_skill", { ...frame.configArgs(), id, enabled: !enabled }));
    });
  const updateSkill = (id: string) =>
    frame.runBusy(`update-${id}`, async () => {
      const answer = await invokeOperation("update_codex_skill", { ...frame.configArgs(), id });
      setState(answer.state);
      frame.showToast(answer.message);
    });
  const toggleMcp = (id: string, enabled: boolean) =>
    frame.runBusy(`mcp-${id}`, async () => {
      setState(await invokeOperation("toggle_codex_mcp", { ...frame.configArgs(), id, enabled: !enabled }));
    });

  return (
    <div className="view-stack">
      <div className="toolbar">
        <input
          className="toolbar-input mono"
          placeholder="owner/repository"
          value={props.repository}
          onChange={(e) => props.setRepository(e.target.value)}
        />
        <input
          className="toolbar-input short mono"
          placeholder="main"
          value={props.branch}
          onChange={(e) => props.setBranch(e.target.value)}
        />
        <button type="button" className="button primary" onClick={installGithub}>
          <Icon name="download" />
          GitHub 安装
        </button>
        <button type="button" className="button secondary" onClick={installZip}>
          <Icon name="upload" />
          ZIP 安装
        </button>
        <button type="button" className="button secondary" onClick={importExisting}>
          扫描导入
        </button>
        <button type="button" className="button secondary" onClick={checkUpdates}>
          <Icon name="refresh" />
          检查更新
        </button>
      </div>

      <section className="panel">
        <PanelHead eyebrow="SKILLS" title="技能" count={state.skills.length} />
        {state.skills.length === 0 ? (
          <Empty>未发现 Skill</Empty>
        ) : (
          <ul className="list">
            {state.skills.map((skill) => (
              <li key={`${skill.directory}:${skill.id}`} className="list-row" data-skill={skill.id}>
                <div className="row-main">
                  <div className="row-title">
                    <strong className="ellipsis" title={skill.name}>
                      {skill.name}
                    </strong>
                    <Pill ok={skill.enabled}>{skill.enabled ? "已启用" : "已停用"}</Pill>
                    {skill.kind === "system" && <span className="tag">SYSTEM</span>}
                    {skill.updateAvailable && <Pill ok={false}>有更新</Pill>}
                  </div>
                  <div className="muted small">{skill.description}</div>
                  <div className="mono muted small ellipsis" title={skill.directory}>
                    {skill.directory}
                  </div>
                </div>
                <div className="row-buttons">
                  {Boolean(skill.source) && (
                    <IconButton icon="download" title="更新" onClick={() => void updateSkill(skill.id)} />
                  )}
                  <Switch
                    on={skill.enabled}
                    title={skill.toggleable ? "启用或停用" : "系统技能不可切换"}
                    disabled={!skill.toggleable || frame.busy.has(`skill-${skill.id}`)}
                    onClick={() => void toggleSkill(skill.id, skill.enabled)}
                  />
                </div>
              </li>
            ))}
          </ul>
        )}
      </section>

      <section className="panel">
        <PanelHead eyebrow="MCP SERVERS" title="MCP 服务" count={state.mcpServers.length} />
        {state.mcpServers.length === 0 ? (
          <Empty>未发现 MCP Server</Empty>
        ) : (
          <ul className="list">
            {state.mcpServers.map((server) => (
              <li key={server.id} className="list-row" data-mcp={server.id}>
                <div className="row-main">
                  <div className="row-title">
                    <strong>{server.name}</strong>
                    <Pill ok={server.enabled}>{server.enabled ? "已启用" : "已停用"}</Pill>
                  </div>
                  <div className="mono muted small wrap">{server.serverConfig}</div>
                </div>
                <div className="row-buttons">
                  <Switch on={server.enabled} title="启用或停用" onClick={() => void toggleMcp(server.id, server.enabled)} />
                </div>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
